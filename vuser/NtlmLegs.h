// The NTLM handshake of a page or image answered with 401 or 407, run by the
// sequence walk when `authorizationtype` is 1.
#ifndef DULP_VUSER_NTLMLEGS_H
#define DULP_VUSER_NTLMLEGS_H

#include <cstdint>

#include "vuser/RequestOutcome.h"

class CPage;
class CSession;

// The most legs of one kind (server or proxy) a handshake sends, and of both
// kinds together; a server that asks for more fails the page.
constexpr int32_t kMaxNtlmLegsPerKind = 8;
constexpr int32_t kMaxNtlmLegs = 2 * kMaxNtlmLegsPerKind;

// Runs the legs on `page` after a first response whose `status` is 401 or
// 407, each a request with "Authorization: NTLM ..." (401) or
// "Proxy-Authorization: NTLM ..." (407) on the kept-alive connection, until
// the server stops asking. With `mainPage` the legs are main requests that
// fill the user's lastPage; otherwise `page` is an image's temporary page
// and the legs are image requests. The page's keepalive is 1 for the legs
// and restored afterwards. The credentials come from the `authorization`
// setting ("account:password"; without one, those of the user who runs the
// engine). `legsTime` gets the sum of the times of the legs that succeeded.
// The outcome's result is 0 when the server stopped asking, the outcome of
// the first leg that failed, or PAGE_RESULT_HTTP_ERROR with "NTLM handshake
// failed: " and the cause when the handshake could not go on (no challenge,
// no token, too many legs) or the last status is still 401 or 407; its
// status is the last status read.
RequestOutcome RunNtlmLegs(CSession& user, CPage& page, int32_t status, bool mainPage,
                           int32_t& legsTime);

#endif  // DULP_VUSER_NTLMLEGS_H
