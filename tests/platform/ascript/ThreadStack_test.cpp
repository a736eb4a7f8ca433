// ThreadStackLow gives the low end of the calling thread's own stack: below
// the running frame by no more than the stack's size, on the main thread and
// on a thread started with a stack of a known size.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>

#include "platform/ascript/ThreadStack.h"

namespace platform {
namespace {

constexpr size_t kStack = 1024 * 1024;

struct Seen {
  uintptr_t frame = 0;
  uintptr_t low = 0;
  uintptr_t again = 0;
};

void Look(Seen* seen) {
  seen->frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  seen->low = ThreadStackLow();
  seen->again = ThreadStackLow();
}

TEST(ThreadStack, LowEndIsBelowTheRunningFrame) {
  Seen main;
  Look(&main);
  ASSERT_NE(main.low, 0u);
  EXPECT_LT(main.low, main.frame);
  EXPECT_EQ(main.again, main.low);

  Seen other;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStack);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  Look(static_cast<Seen*>(p));
                  return nullptr;
                },
                &other),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_NE(other.low, 0u);
  EXPECT_LT(other.low, other.frame);
  EXPECT_LE(other.frame - other.low, kStack);
  EXPECT_NE(other.low, main.low);  // each thread its own
}

}  // namespace
}  // namespace platform
