#include "vuser/FailureNotice.h"

#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "vuser/ErrorClass.h"

namespace {

std::string StandInReason(int32_t result, int32_t status) {
  switch (result) {
    case PAGE_RESULT_HTTP_ERROR:
      return status != 0 ? "HTTP status " + std::to_string(status) : "HTTP error";
    case PAGE_RESULT_NETWORK_ERROR: return "network error";
    case PAGE_RESULT_CONTENT_FAILED: return "the content check failed";
    default: return "time-out";
  }
}

}  // namespace

void NoticeFirstFailure(CTestSet& set, const char* pageName, int32_t result, int32_t status,
                        const std::string& reason) {
  const int slot = ErrorClassSlot(result);
  if (slot < 0) return;
  if (platform::InterlockedExchange(&set.failureNoticed[slot], 1) != 0) return;
  const std::string why = reason.empty() ? StandInReason(result, status) : reason;
  PrintMessage("page '%s': %s\n", pageName != nullptr ? pageName : "", why.c_str());
}
