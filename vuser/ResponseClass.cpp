/*
 * Turns a response status into a failed outcome and its reason, used by ClassifyResponse and
 * AnswersWithHandshake.
 */
#include "vuser/ResponseClass.h"

#include "include/dulpcore.h"

void FailByStatus(RequestOutcome& outcome) {
  outcome.result = PAGE_RESULT_HTTP_ERROR;
  outcome.reason = StatusReason(outcome.status);
}

std::string StatusReason(int32_t status) {
  // For example, 404 gives "HTTP status 404", while 0 means no status line was read.
  return status != 0 ? "HTTP status " + std::to_string(status)
                     : std::string("no HTTP status line in the response");
}
