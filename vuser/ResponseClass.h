// What the status of a response means for the request that read it, decided
// in one place for every request of a user: the page request and each of its
// redirect follow-ups classify their response here, and so the images, the
// NTLM legs and the script's Request call (which take the page request's
// outcome) do too.
//
//   200, 301, 302       read on: the header block gives the cookies and the
//                       Location, the body the last page; a redirect status
//                       (IsRedirectStatus) with a Location is followed
//                       (IsRedirectToFollow) unless redirects are off;
//   401, 407            asks for credentials: the request keeps its time,
//                       and its caller decides;
//   any other (0 too)   the request fails as an HTTP error, named by its
//                       status.
//
// An interim response (IsInterimStatus) is never classified: the exchange
// reads past it, its headers (cookies too) with it, and classifies the
// final response that follows.
//
// The sequences add one rule for a request that ends in a 401 or 407: with
// NTLM on the handshake answers it, without it the request fails, named by
// its status. Script mode adds none: a final 401 or 407 is a success there.
//
// Pure functions; any thread.
#ifndef DULP_VUSER_RESPONSECLASS_H
#define DULP_VUSER_RESPONSECLASS_H

#include <cstdint>
#include <string>

#include "vuser/RequestOutcome.h"

// The statuses that ask for credentials: the server's and the proxy's.
constexpr int32_t kServerAuthStatus = 401;
constexpr int32_t kProxyAuthStatus = 407;

inline bool IsAuthStatus(int32_t status) {
  return status == kServerAuthStatus || status == kProxyAuthStatus;
}

// Statuses that end their response at the header block, whatever its
// headers say: every 1xx, 204 No Content and 304 Not Modified.
constexpr int32_t kSwitchingProtocolsStatus = 101;
constexpr int32_t kNoContentStatus = 204;
constexpr int32_t kNotModifiedStatus = 304;

inline bool IsInformationalStatus(int32_t status) { return status >= 100 && status < 200; }

// An interim response: a 1xx other than 101, discarded as the final
// response follows on the same connection. A 101 is final: the connection
// has left HTTP and cannot be kept.
inline bool IsInterimStatus(int32_t status) {
  return IsInformationalStatus(status) && status != kSwitchingProtocolsStatus;
}

// Whether a response of this status has no body.
inline bool HasNoBody(int32_t status) {
  return IsInformationalStatus(status) || status == kNoContentStatus ||
         status == kNotModifiedStatus;
}

// The statuses whose Location is followed: 301 and 302, the one list of
// them. Any other 3xx is not read on and fails by its status.
constexpr int32_t kMovedPermanentlyStatus = 301;
constexpr int32_t kFoundStatus = 302;

inline bool IsRedirectStatus(int32_t status) {
  return status == kMovedPermanentlyStatus || status == kFoundStatus;
}

// The final statuses that are read on: 200 and the redirect statuses.
constexpr int32_t kOkStatus = 200;

inline bool IsReadOnStatus(int32_t status) {
  return status == kOkStatus || IsRedirectStatus(status);
}

// Whether a response read on is a redirect to follow: a 301 or 302 with a
// Location while redirects are followed (`noredir` 0). One that is not
// followed is the final response, as a 200 is.
inline bool IsRedirectToFollow(int32_t status, bool followRedirects, bool hasLocation) {
  return IsRedirectStatus(status) && followRedirects && hasLocation;
}

enum class ResponseClass {
  kReadOn,            // 200, 301, 302
  kAsksCredentials,   // 401, 407
  kFailed,            // any other: PAGE_RESULT_HTTP_ERROR
};

// Fails outcome as an HTTP error: PAGE_RESULT_HTTP_ERROR, with StatusReason
// of its status as the reason, set together.
void FailByStatus(RequestOutcome& outcome);

// Classifies outcome, whose exchange gave a time, by its status. A failed
// response is failed by FailByStatus; the other classes leave outcome as it
// is. Inline: every request of a user passes here.
inline ResponseClass ClassifyResponse(RequestOutcome& outcome) {
  if (IsReadOnStatus(outcome.status)) return ResponseClass::kReadOn;
  if (IsAuthStatus(outcome.status)) return ResponseClass::kAsksCredentials;
  FailByStatus(outcome);
  return ResponseClass::kFailed;
}

// The sequences' rule for the outcome of a whole request: true when it ended
// in a 401 or 407 and `ntlm` is on (the handshake follows). Without `ntlm`
// such an outcome fails by its status (credentials are asked for that are
// not sent). Any other outcome is left as it is, and false.
inline bool AnswersWithHandshake(RequestOutcome& outcome, bool ntlm) {
  if (outcome.result < 0 || !IsAuthStatus(outcome.status)) return false;
  if (!ntlm) FailByStatus(outcome);
  return ntlm;
}

// The reason of a request that its status fails: "HTTP status N", or that
// the response had no status line (status 0).
std::string StatusReason(int32_t status);

#endif  // DULP_VUSER_RESPONSECLASS_H
