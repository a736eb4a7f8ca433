// CBandwidthAccount: the running account of a connection's bandwidth limit.
//
// Every throttled transfer books its bytes, both directions on one account.
// The account holds the bytes moved since it began against the time the
// limit allows them (bytes / rate); when the bytes are ahead of that time,
// the caller pauses until they are not, rounded up to a whole step. What a
// rounding gives or takes is carried to the next transfer, so the average
// over a transfer holds however small its pieces are. The credit that a
// slow peer or an idle gap leaves is capped at two steps: it never buys a
// burst of more than two steps' bytes. Only the time by which a pause
// ended late (a loaded machine woke the thread late) is credited in full,
// so that the limit's average holds there too.
//
// Times are performance-counter readings (units of 1 / frequency seconds),
// passed in by the caller, so the account itself reads no clock.
#ifndef DULP_NET_CBANDWIDTHACCOUNT_H
#define DULP_NET_CBANDWIDTHACCOUNT_H

#include <cstdint>

class CBandwidthAccount {
 public:
  // The longest step: a pause is a whole number of steps.
  static constexpr int64_t kStepMs = 10;
  // At a high rate the step shrinks to the time these bytes take, so that a
  // short transfer (1 MiB at 1 Gbit/s lasts 8.4 ms) still keeps its average.
  static constexpr int64_t kStepBytes = 65536;
  // The most credit the account keeps, in steps.
  static constexpr int64_t kCreditSteps = 2;
  // The longest single pause; what is left stays in the account.
  static constexpr int64_t kMaxPauseMs = 120000;

  // A new, empty account at rate bytes per second (0 or less: no limit)
  // with counter readings of frequency units per second.
  void Reset(int32_t rate, int64_t frequency);

  // Books bytes that a transfer begun at counter `begun` moved by `now`.
  // Returns the counter units to pause before the next transfer, 0 for none.
  int64_t Book(int64_t bytes, int64_t begun, int64_t now);

  // Tells when the pause that Book asked for really ended: what it ran
  // over is credited to the next transfer.
  void Woke(int64_t now);

  int64_t Step() const { return step; }

 private:
  // Cuts the credit at counter `at` back to the cap (plus `late`).
  void CapCredit(int64_t at);
  // Counter units that the limit allows `moved` bytes.
  int64_t AllowedTime() const;

  int32_t rate = 0;
  int64_t frequency = 0;
  int64_t step = 0;
  bool started = false;
  int64_t start = 0;  // counter reading at which the account began
  int64_t moved = 0;  // bytes booked since start
  int64_t pauseEnd = 0;  // when the pause last asked for was to end
  int64_t late = 0;      // how far that pause ran over, until the next one
};

#endif  // DULP_NET_CBANDWIDTHACCOUNT_H
