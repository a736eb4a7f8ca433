// What a page counts in the run's counters, the taking back of a page cut
// by the stop of the run, and the end of a page, one for every caller.
#include <cstdint>

#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "vuser/CSession.h"
#include "vuser/FailureNotice.h"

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

bool CSession::EndPage(CPage& page, const RequestOutcome& outcome, const PageEnd& end,
                       PageThinkTime& think) {
  const int32_t result = outcome.result;
  if (end.stopped || CutByStop(result)) {
    // The page in progress when the run stops is neither recorded nor
    // counted anywhere, and no think time follows.
    WithdrawPage();
    if (end.slot == PageEnd::Slot::kTestPage) results.NoteCutTestPage(end.iteration);
    return false;
  }
  CTestSet& set = *testSet;
  if (result < 0) NoticeFirstFailure(set, page.name, result, outcome.status, outcome.reason);
  if (result >= 0) ExtractVariables(&page, lastPage);
  switch (end.slot) {
    case PageEnd::Slot::kTestPage:
      results.RecordTestPage(set, end.page, end.iteration, result);
      break;
    case PageEnd::Slot::kOutsidePage:
      results.RecordOutsidePage(result);
      break;
    case PageEnd::Slot::kScriptRequest:
      results.RecordScriptRequest(page.name, result, end.start, end.end);
      break;
  }
  think.Sleep();
  const int32_t done = result >= 0 ? end.doneIfSucceeded : end.doneIfFailed;
  if (done != 0) platform::InterlockedExchangeAdd(&set.pagesDone, done);
  return true;
}
