#include "vuser/PageTime.h"

namespace {

int32_t Saturate(int64_t us) {
  if (us <= 0) return 0;
  return us >= kMaxPageTime ? kMaxPageTime : static_cast<int32_t>(us);
}

}  // namespace

int32_t ElapsedMicroseconds(int64_t start, int64_t end, int64_t frequency) {
  if (frequency <= 0 || end <= start) return 0;
  // Split the difference into whole seconds and the rest, so that neither
  // product can leave 64 bits whatever the counter's frequency.
  const uint64_t delta = static_cast<uint64_t>(end) - static_cast<uint64_t>(start);
  const uint64_t freq = static_cast<uint64_t>(frequency);
  const uint64_t seconds = delta / freq;
  if (seconds > static_cast<uint64_t>(kMaxPageTime) / 1000000u) return kMaxPageTime;
  // rest < freq <= INT64_MAX, so rest * 1e6 can still overflow for a very
  // high frequency: divide first in that case, losing nothing that matters.
  const uint64_t rest = delta % freq;
  uint64_t restUs;
  if (rest <= UINT64_MAX / 1000000u) {
    restUs = rest * 1000000u / freq;
  } else {
    restUs = rest / (freq / 1000000u);
  }
  return Saturate(static_cast<int64_t>(seconds * 1000000u + restUs));
}

double ElapsedMilliseconds(int64_t start, int64_t end, int64_t frequency) {
  if (frequency <= 0) return 0.0;
  return static_cast<double>(end - start) * 1000.0 / static_cast<double>(frequency);
}

int32_t FloorPageTime(int32_t t, double round) {
  // One integer multiplier for both steps: trunc(t / (round * 1000)) * m
  // and (t / m) * m agree for every whole m, and a tiny round no longer
  // turns every time into 0.
  if (!(round > 0.0)) return t;
  const double scaled = round * 1000.0;
  if (scaled >= 2147483648.0) return 0;
  const int64_t m = static_cast<int64_t>(scaled);
  if (m <= 0) return t;
  return static_cast<int32_t>(static_cast<int64_t>(t) / m * m);
}

int32_t AddPageTimes(int32_t a, int32_t b) {
  return Saturate(static_cast<int64_t>(a) + static_cast<int64_t>(b));
}
