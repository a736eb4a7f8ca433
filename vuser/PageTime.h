// Page-time arithmetic: elapsed microseconds from counter readings, the
// flooring to the `round` setting, and saturated sums. A page time is a
// signed 32-bit count of microseconds that never wraps to a negative value:
// a negative PageResult means an error class, so a long page must stay a
// (very long) time instead.
#ifndef DULP_VUSER_PAGETIME_H
#define DULP_VUSER_PAGETIME_H

#include <cstdint>

// The largest page time, about 35.8 minutes.
constexpr int32_t kMaxPageTime = 2147483647;

// (end - start) * 1000000 / frequency, truncated, computed without an
// intermediate overflow and saturated at kMaxPageTime. A reading that went
// backwards, or a frequency of 0 or less, gives 0.
int32_t ElapsedMicroseconds(int64_t start, int64_t end, int64_t frequency);

// (end - start) * 1000 / frequency as floating-point milliseconds, for the
// send and receive totals; 0 for a frequency of 0 or less.
double ElapsedMilliseconds(int64_t start, int64_t end, int64_t frequency);

// Floors t to a whole multiple of m = trunc(round * 1000) microseconds. An m
// of 0 or less (round 0, negative, below 0.001 or not a number) leaves t as
// it is; an m beyond any page time gives 0.
int32_t FloorPageTime(int32_t t, double round);

// a + b for two page times (both 0 or more), saturated at kMaxPageTime.
int32_t AddPageTimes(int32_t a, int32_t b);

#endif  // DULP_VUSER_PAGETIME_H
