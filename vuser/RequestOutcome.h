// RequestOutcome: what one request of a user gave, and RequestOptions: what
// kind of request of a page it is. Every request of a user ends in one
// outcome, whatever took it there: the exchange of a page or a redirect
// follow-up, a whole page request with its redirects and content check, or
// an NTLM handshake.
//
// A main request (not an image) also keeps the body of its final response in
// the user's lastPage; that is the user's state, not part of the outcome.
#ifndef DULP_VUSER_REQUESTOUTCOME_H
#define DULP_VUSER_REQUESTOUTCOME_H

#include <cstdint>
#include <string>

// result: the page time, or PAGE_RESULT_NETWORK_ERROR, PAGE_RESULT_HTTP_ERROR
// or PAGE_RESULT_CONTENT_FAILED. status: the latest status read (0 without a
// status line, and when nothing was read). reason: why it failed, in words;
// empty after a success.
struct RequestOutcome {
  int32_t result = 0;
  int32_t status = 0;
  std::string reason;
};

// How CSession::RequestPage sends one request of a page.
struct RequestOptions {
  // An image: the image Accept and Pragma lines, no count of the request or
  // its status, no referrer, and the body is not kept.
  bool image = false;
  // A complete authorization value (an NTLM leg's token), or none; it goes
  // out as "Authorization: " (forServer) or "Proxy-Authorization: ".
  const char* authValue = nullptr;
  bool forServer = true;
};

#endif  // DULP_VUSER_REQUESTOUTCOME_H
