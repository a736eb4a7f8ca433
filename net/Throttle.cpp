/*
 * Converts a time-out in seconds to milliseconds, multiplying in 64 bits so that large values
 * clamp instead of wrapping.
 */
#include "net/Throttle.h"

#include <cstdint>

int32_t WaitMilliseconds(int32_t timeoutSeconds) {
  int64_t ms = static_cast<int64_t>(timeoutSeconds) * 1000;
  if (ms < 0) return 0;
  if (ms > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(ms);
}
