#include "net/Throttle.h"

#include <cstdint>

namespace {
constexpr int64_t kMaxPauseMs = 120000;
constexpr int64_t kPauseStepMs = 10;
}  // namespace

int32_t ThrottlePauseMs(int32_t bytes, int32_t rate, int64_t elapsedMs) {
  if (rate <= 0 || bytes <= 0) return 0;
  int64_t d = static_cast<int64_t>(bytes) * 1000 / rate - elapsedMs;
  // Round toward the next step above: 13 -> 20, -3 -> 10, -10 stays.
  if (d % kPauseStepMs != 0) d = (d / kPauseStepMs + 1) * kPauseStepMs;
  if (d <= 0 || d > kMaxPauseMs) return 0;
  return static_cast<int32_t>(d);
}

int32_t WaitMilliseconds(int32_t timeoutSeconds) {
  int64_t ms = static_cast<int64_t>(timeoutSeconds) * 1000;
  if (ms < 0) return 0;
  if (ms > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(ms);
}
