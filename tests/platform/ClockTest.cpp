#include "platform/Clock.h"

#include <gtest/gtest.h>
#include <time.h>

namespace {

uint64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

TEST(Clock, TicksFollowTheMonotonicClockModulo32Bits) {
  const uint64_t before = MonotonicMs();
  const uint32_t tick = platform::GetTickCount();
  const uint64_t after = MonotonicMs();
  // The tick lies between the two readings once both are cut to 32 bits
  // (the unsigned difference would be huge if it lay before the first).
  EXPECT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(before)),
            static_cast<uint32_t>(after - before));
}

TEST(Clock, TicksAndCounterNeverGoBack) {
  uint32_t lastTick = platform::GetTickCount();
  int64_t lastCount = platform::QueryPerformanceCounter();
  for (int i = 0; i < 100000; ++i) {
    const uint32_t tick = platform::GetTickCount();
    const int64_t count = platform::QueryPerformanceCounter();
    ASSERT_LT(static_cast<uint32_t>(tick - lastTick), 0x80000000u) << "tick went back at " << i;
    ASSERT_GE(count, lastCount) << "counter went back at " << i;
    lastTick = tick;
    lastCount = count;
  }
}

TEST(Clock, CounterRunsAtTenMegahertz) {
  EXPECT_EQ(platform::QueryPerformanceFrequency(), 10000000);
  const int64_t before = platform::QueryPerformanceCounter();
  const uint32_t tickBefore = platform::GetTickCount();
  platform::Sleep(30);
  const int64_t elapsed = platform::QueryPerformanceCounter() - before;
  const uint32_t ticks = platform::GetTickCount() - tickBefore;
  // A sleep lasts at least what was asked; both clocks see it in their units.
  EXPECT_GE(elapsed, 30 * 10000);
  EXPECT_GE(ticks, 29u);  // whole milliseconds may round the start up
  // The two clocks agree on the length of the pause to within a few ms,
  // however loaded the machine is: a wrong unit would be off tenfold.
  EXPECT_NEAR(static_cast<double>(elapsed) / 10000.0, static_cast<double>(ticks), 20.0);
}

TEST(Clock, SleepZeroReturns) {
  for (int i = 0; i < 100; ++i) platform::Sleep(0);
  SUCCEED();
}

}  // namespace
