#include "platform/ThreadStackBlock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "tests/TimeBounds.h"

namespace {

using platform::Handle;
using platform::ThreadStackBlock;

constexpr uint32_t kGenerous = timebounds::kEventMs;

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(ThreadStackBlock, SlotsArePageAlignedAndApartByAGuardPage) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  ThreadStackBlock block;
  ASSERT_TRUE(block.Reserve(5, 24000));
  EXPECT_EQ(block.Count(), 5u);
  EXPECT_GE(block.SlotSize(), 24000u);
  EXPECT_EQ(block.SlotSize() % page, 0u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(Address(block.Slot(i)) % page, 0u) << i;
    if (i > 0) {
      EXPECT_EQ(Address(block.Slot(i)) - Address(block.Slot(i - 1)), block.SlotSize() + page);
    }
  }
  EXPECT_EQ(block.Slot(5), nullptr);
  // A tiny size is raised to the system minimum, beside the thread-local
  // storage (most of a megabyte under ThreadSanitizer): a thread runs on it.
  ASSERT_TRUE(block.Reserve(1, 1));
  EXPECT_GE(block.SlotSize(), static_cast<size_t>(sysconf(_SC_THREAD_STACK_MIN)));
  Handle tiny = platform::StartThreadOnStack([](void*) -> uint32_t { return 0; }, nullptr,
                                             block.Slot(0), block.SlotSize());
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(platform::WaitForSingleObject(tiny, kGenerous), platform::kWaitObject0);
  EXPECT_TRUE(platform::CloseHandle(tiny));
  block.Release();
  EXPECT_EQ(block.Count(), 0u);
  EXPECT_EQ(block.Slot(0), nullptr);
  block.Release();  // twice is harmless
}

TEST(ThreadStackBlock, ImpossibleSizesFailAndLeaveTheBlockEmpty) {
  ThreadStackBlock block;
  EXPECT_FALSE(block.Reserve(0, 65536));
  EXPECT_FALSE(block.Reserve(SIZE_MAX / 4096, 65536));  // the size overflows
  EXPECT_FALSE(block.Reserve(1, SIZE_MAX));
  EXPECT_EQ(block.Count(), 0u);
  EXPECT_EQ(block.Slot(0), nullptr);
}

TEST(ThreadStackBlockDeathTest, TheGuardPageStopsAnOverflow) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ThreadStackBlock block;
  ASSERT_TRUE(block.Reserve(2, 65536));
  // The byte just below slot 1's stack: the top of slot 0 is not reached.
  volatile char* below = static_cast<volatile char*>(block.Slot(1)) - 1;
  EXPECT_DEATH(*below = 1, "");
  static_cast<volatile char*>(block.Slot(1))[0] = 1;  // the stack itself is writable
}

struct Placement {
  void* slot = nullptr;
  size_t size = 0;
  uintptr_t local = 0;  // address of a local variable of the thread
};

TEST(ThreadStackBlock, ThreadsRunOnTheirOwnSlots) {
  constexpr size_t kThreads = 70;
  ThreadStackBlock block;
  ASSERT_TRUE(block.Reserve(kThreads, 128 * 1024));
  std::vector<Placement> placements(kThreads);
  std::vector<Handle> threads;
  for (size_t i = 0; i < kThreads; ++i) {
    placements[i].slot = block.Slot(i);
    placements[i].size = block.SlotSize();
    threads.push_back(platform::StartThreadOnStack([](void* arg) -> uint32_t {
      volatile char local = 0;
      static_cast<Placement*>(arg)->local = Address(const_cast<char*>(&local));
      return 0;
    }, &placements[i], block.Slot(i), block.SlotSize()));
    ASSERT_NE(threads.back(), nullptr) << i;
  }
  for (Handle h : threads) {
    EXPECT_EQ(platform::WaitForSingleObject(h, kGenerous), platform::kWaitObject0);
    EXPECT_TRUE(platform::CloseHandle(h));
  }
  for (size_t i = 0; i < kThreads; ++i) {
    const Placement& p = placements[i];
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer may keep locals on a stack of its own
    EXPECT_GE(p.local, Address(p.slot)) << i;
    EXPECT_LT(p.local, Address(p.slot) + p.size) << i;
#endif
    EXPECT_NE(p.local, 0u) << i;
  }
  block.Release();
}

// Closing a thread that runs on the caller's memory waits for it: the stack
// may be given back as soon as CloseHandle returns.
TEST(ThreadStackBlock, ClosingARunningThreadWaitsForItsEnd) {
  ThreadStackBlock block;
  ASSERT_TRUE(block.Reserve(1, 65536));
  int32_t finished = 0;
  // Before the start: the thread may be well into its sleep by the time the
  // starting call returns on a loaded machine.
  const uint32_t before = platform::GetTickCount();
  Handle thread = platform::StartThreadOnStack([](void* arg) -> uint32_t {
    platform::Sleep(50);
    platform::InterlockedExchange(static_cast<int32_t*>(arg), 1);
    return 0;
  }, &finished, block.Slot(0), block.SlotSize());
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(platform::CloseHandle(thread));
  EXPECT_EQ(platform::InterlockedLoad(&finished), 1);
  EXPECT_GE(platform::GetTickCount() - before, 49u);
  block.Release();
}

TEST(ThreadStackBlock, StartOnStackRefusesWhatCannotRun) {
  ThreadStackBlock block;
  ASSERT_TRUE(block.Reserve(1, 65536));
  auto proc = [](void*) -> uint32_t { return 0; };
  EXPECT_EQ(platform::StartThreadOnStack(proc, nullptr, nullptr, block.SlotSize()), nullptr);
  EXPECT_EQ(platform::StartThreadOnStack(nullptr, nullptr, block.Slot(0), block.SlotSize()),
            nullptr);
  EXPECT_EQ(platform::StartThreadOnStack(proc, nullptr, block.Slot(0), 16), nullptr);  // too small
}

}  // namespace
