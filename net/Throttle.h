// The arithmetic of the transfer waits. The bandwidth limit keeps its
// account in CBandwidthAccount.
#ifndef DULP_NET_THROTTLE_H
#define DULP_NET_THROTTLE_H

#include <cstdint>

// A transfer wait of timeoutSeconds in milliseconds, clamped to
// [0, INT32_MAX], so that no time-out turns into an endless or negative wait.
int32_t WaitMilliseconds(int32_t timeoutSeconds);

#endif  // DULP_NET_THROTTLE_H
