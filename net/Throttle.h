// The arithmetic of the bandwidth limit and of the transfer waits.
#ifndef DULP_NET_THROTTLE_H
#define DULP_NET_THROTTLE_H

#include <cstdint>

// The pause in milliseconds after a transfer of `bytes` that took elapsedMs,
// at `rate` bytes per second: the time the bytes may take minus the time
// they took, rounded up to a step of 10 ms. A result outside (0, 120000]
// means no pause at all (a pause is never shortened). Computed in 64 bits:
// bytes x 1000 does not fit 32 bits for large transfers.
int32_t ThrottlePauseMs(int32_t bytes, int32_t rate, int64_t elapsedMs);

// A transfer wait of timeoutSeconds in milliseconds, clamped to
// [0, INT32_MAX], so that no time-out turns into an endless or negative wait.
int32_t WaitMilliseconds(int32_t timeoutSeconds);

#endif  // DULP_NET_THROTTLE_H
