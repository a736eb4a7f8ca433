#include "vuser/ResponseClass.h"

#include "include/dulpcore.h"

namespace {

void FailOnStatus(RequestOutcome& outcome) {
  outcome.result = PAGE_RESULT_HTTP_ERROR;
  outcome.reason = StatusReason(outcome.status);
}

}  // namespace

ResponseClass ClassifyResponse(RequestOutcome& outcome) {
  switch (outcome.status) {
    case 100:
    case 200:
    case 301:
    case 302:
      return ResponseClass::kReadOn;
    case kServerAuthStatus:
    case kProxyAuthStatus:
      return ResponseClass::kAsksCredentials;
    default:
      FailOnStatus(outcome);
      return ResponseClass::kFailed;
  }
}

bool AnswersWithHandshake(RequestOutcome& outcome, bool ntlm) {
  if (outcome.result < 0 || !IsAuthStatus(outcome.status)) return false;
  if (ntlm) return true;
  // Asked for credentials that are not sent.
  FailOnStatus(outcome);
  return false;
}

std::string StatusReason(int32_t status) {
  return status != 0 ? "HTTP status " + std::to_string(status)
                     : std::string("no HTTP status line in the response");
}
