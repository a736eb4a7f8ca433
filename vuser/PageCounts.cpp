// What a page counts in the run's counters, and the taking back of a page
// cut by the stop of the run.
#include <cstdint>

#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "vuser/CSession.h"

void CSession::BeginPage() {
  pageRequestsMark = pagesMade;
  pageStatuses.clear();
}

void CSession::CountStatus(int32_t status) {
  if (status < 0 || status >= CTestSet::kStatusCodes) return;
  platform::InterlockedIncrement(&testSet->statusCounts[status]);
  pageStatuses.push_back(static_cast<int16_t>(status));
}

bool CSession::CutByStop(int32_t result) const {
  return result == PAGE_RESULT_NETWORK_ERROR && testSet->IsAborted();
}

void CSession::WithdrawPage() {
  // The run's request counter, from which the report's rate is worked out,
  // gives the page's main requests back too.
  const int32_t made = pagesMade - pageRequestsMark;
  if (made != 0) platform::InterlockedExchangeAdd(&testSet->requestsIssued, -made);
  pagesMade = pageRequestsMark;
  for (const int16_t status : pageStatuses) {
    platform::InterlockedDecrement(&testSet->statusCounts[status]);
  }
  pageStatuses.clear();
}
