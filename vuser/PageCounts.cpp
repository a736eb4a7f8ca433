// What a page counts in the run's counters, the taking back of a page cut
// by the stop of the run, the failure of one the end of the time limit's
// grace found waiting, and the end of a page, one for every caller.
#include <cstdint>
#include <string>

#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "vuser/CSession.h"
#include "vuser/FailureNotice.h"

namespace {

// Raises *target to value when it is smaller, whichever thread comes first.
void RaiseToAtLeast(int32_t* target, int32_t value) {
  int32_t seen = platform::InterlockedLoad(target);
  while (seen < value) {
    const int32_t before = platform::InterlockedCompareExchange(target, value, seen);
    if (before == seen) return;
    seen = before;
  }
}

int32_t MsSince(uint32_t ticks) {
  const uint32_t ms = platform::GetTickCount() - ticks;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

}  // namespace

void CSession::BeginPage() {
  pageRequestsMark = pagesMade;
  pageStatuses.clear();
  pageBeginTick = platform::GetTickCount();
}

void CSession::CountStatus(int32_t status) {
  if (status < 0 || status >= CTestSet::kStatusCodes) return;
  platform::InterlockedIncrement(&testSet->statusCounts[status]);
  pageStatuses.push_back(static_cast<int16_t>(status));
}

bool CSession::CutByStop(int32_t result) const {
  if (result != PAGE_RESULT_NETWORK_ERROR || !testSet->IsAborted()) return false;
  if (testSet->StopCutsPages()) return true;
  return requestStopped && testSet->CurrentStop() == CTestSet::StopKind::kTimeUp;
}

bool CSession::FailedByGraceEnd(int32_t result) const {
  return result == PAGE_RESULT_NETWORK_ERROR && requestStopped && testSet->IsAborted() &&
         testSet->CurrentStop() == CTestSet::StopKind::kGraceOver;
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
  CTestSet& set = *testSet;
  if (end.stopped || CutByStop(result)) {
    // The page in progress when the run stops is neither recorded nor
    // counted anywhere, and no think time follows. A stop at once names
    // how many it cut and how long the longest of them had waited.
    WithdrawPage();
    if (set.StopCutsPages()) {
      platform::InterlockedIncrement(&set.pagesCut);
      RaiseToAtLeast(&set.longestCutMs, MsSince(pageBeginTick));
    }
    if (end.slot == PageEnd::Slot::kTestPage) results.NoteCutTestPage(end.iteration);
    return false;
  }
  if (result != PAGE_RESULT_NETWORK_ERROR) RaiseToAtLeast(&set.longestPageMs, MsSince(pageBeginTick));
  if (FailedByGraceEnd(result)) {
    // The server did not answer within the grace the time limit gave.
    const std::string reason =
        "no answer within " + std::to_string(platform::InterlockedLoad(&set.graceSeconds)) +
        " s after the run's time was up";
    LogPrintf("%s.\r\n", reason.c_str());
    NoticeFirstFailure(set, page.name, result, outcome.status, reason);
  } else if (result < 0) {
    NoticeFirstFailure(set, page.name, result, outcome.status, outcome.reason);
  }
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
