#include "platform/Clock.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace platform {

namespace {

constexpr int64_t kCounterFrequency = 10000000;  // 100 ns units

timespec MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

}  // namespace

uint32_t GetTickCount() {
  const timespec now = MonotonicNow();
  // Computed in 64 bits, then cut to 32: the count wraps the way a 32-bit tick
  // counter does.
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

int64_t QueryPerformanceCounter() {
  const timespec now = MonotonicNow();
  return static_cast<int64_t>(now.tv_sec) * kCounterFrequency + now.tv_nsec / 100;
}

int64_t QueryPerformanceFrequency() { return kCounterFrequency; }

void Sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  // An absolute deadline keeps the whole pause when a signal interrupts it.
  timespec deadline = MonotonicNow();
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<int32_t>(ms % 1000) * 1000000;
  if (deadline.tv_nsec >= 1000000000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace platform
