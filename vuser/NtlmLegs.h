// The NTLM handshake of a page or image answered with 401 or 407, run by the
// sequence walk when `authorizationtype` is 1.
#ifndef DULP_VUSER_NTLMLEGS_H
#define DULP_VUSER_NTLMLEGS_H

#include <cstdint>

class CPage;
class CSession;

// Runs the legs on `page` after a first response whose `status` is 401 or
// 407: the page's keepalive is 1 for the legs and, when `restoreKeepalive`
// is set, restored afterwards. `legsTime` gets the sum of the times of the
// legs that succeeded. Returns 0 when the server stopped asking, the first
// negative leg result, or -2 when the last status is still 401 or 407;
// `status` ends as the last status read.
int32_t RunNtlmLegs(CSession& user, CPage& page, int32_t& status, bool restoreKeepalive,
                    int32_t& legsTime);

#endif  // DULP_VUSER_NTLMLEGS_H
