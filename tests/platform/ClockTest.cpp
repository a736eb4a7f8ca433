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
  // Each counter reading is bracketed by tick readings, so the counter's
  // interval lies between the inner and the outer tick interval however
  // long the thread is held up between two readings.
  const uint32_t outerStart = platform::GetTickCount();
  const int64_t before = platform::QueryPerformanceCounter();
  const uint32_t innerStart = platform::GetTickCount();
  platform::Sleep(30);
  const uint32_t innerEnd = platform::GetTickCount();
  const int64_t elapsed = platform::QueryPerformanceCounter() - before;
  const uint32_t outerEnd = platform::GetTickCount();
  // A sleep lasts at least what was asked; both clocks see it in their units.
  EXPECT_GE(elapsed, 30 * 10000);
  EXPECT_GE(innerEnd - innerStart, 29u);  // whole milliseconds may round the start up
  // A wrong unit would be off tenfold; whole ticks round by 1 ms each way.
  const double elapsedMs = static_cast<double>(elapsed) / 10000.0;
  EXPECT_GE(elapsedMs, static_cast<double>(innerEnd - innerStart) - 1.0);
  EXPECT_LE(elapsedMs, static_cast<double>(outerEnd - outerStart) + 1.0);
}

TEST(Clock, SleepZeroReturns) {
  for (int i = 0; i < 100; ++i) platform::Sleep(0);
  SUCCEED();
}

}  // namespace
