#include "net/CBandwidthAccount.h"

#include <algorithm>

void CBandwidthAccount::Reset(int32_t bytesPerSecond, int64_t unitsPerSecond) {
  rate = bytesPerSecond;
  frequency = unitsPerSecond;
  started = false;
  moved = 0;
  pauseEnd = 0;
  late = 0;
  step = 0;
  if (rate <= 0 || frequency <= 0) return;
  const int64_t longest = frequency * kStepMs / 1000;
  const int64_t ofBytes = kStepBytes * frequency / rate;
  step = std::max<int64_t>(1, std::min(longest, ofBytes));
}

int64_t CBandwidthAccount::AllowedTime() const {
  // Split so that moved x frequency cannot overflow on a long connection.
  return moved / rate * frequency + moved % rate * frequency / rate;
}

void CBandwidthAccount::CapCredit(int64_t at) {
  const int64_t cap = kCreditSteps * step + late;
  if (at - start - AllowedTime() <= cap) return;
  start = at - cap;
  moved = 0;
}

int64_t CBandwidthAccount::Book(int64_t bytes, int64_t begun, int64_t now) {
  if (step == 0 || bytes <= 0) return 0;
  if (!started) {
    start = begun;
    moved = 0;
    started = true;
  }
  // Credit beyond the cap is cut: what an idle gap or a slow peer left.
  // Only the time by which the last pause ran over stays credited until a
  // pause is needed again: that time the thread lost, and the transfers
  // after it make it up. The transfer's own time counts in full: a slow
  // send pays only what its bytes still owe.
  CapCredit(begun);
  moved += bytes;
  const int64_t ahead = AllowedTime() - (now - start);
  if (ahead <= 0) {
    CapCredit(now);
    return 0;
  }
  late = 0;
  const int64_t pause =
      std::min((ahead + step - 1) / step * step, frequency / 1000 * kMaxPauseMs);
  pauseEnd = now + pause;
  return pause;
}

void CBandwidthAccount::Woke(int64_t now) {
  late = now > pauseEnd ? now - pauseEnd : 0;
}
