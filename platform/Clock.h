// Clocks and sleeping.
#ifndef DULP_PLATFORM_CLOCK_H
#define DULP_PLATFORM_CLOCK_H
#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, from the monotonic clock. The value
// wraps after about 49.7 days; differences taken in unsigned 32-bit arithmetic
// stay right across the wrap.
uint32_t GetTickCount();

// A high-resolution monotonic reading in units of 1 / QueryPerformanceFrequency()
// seconds.
int64_t QueryPerformanceCounter();

// Units per second of QueryPerformanceCounter(): always 10,000,000 (100 ns).
int64_t QueryPerformanceFrequency();

// Suspends the calling thread for at least ms milliseconds; 0 yields.
void Sleep(uint32_t ms);

}  // namespace platform

#endif  // DULP_PLATFORM_CLOCK_H
