// The run exports' work on a test set. RunTestSet zeroes the run's
// counters, prepares the run, resets every virtual user and runs them on the
// calling thread until each has ended or has been left behind; it consumes
// the abort flag when the run ends. StopRun may come from any thread, before
// or during a run. ReleaseTestSet frees a set at once, or once the users a
// run left behind have ended. GetRunResults reads what the prepared run
// laid out, by its layout, without changing it; the timings sizes are worked
// out from a test's dimensions alone.
#include "run/RunControl.h"

#include <cstdint>
#include <new>
#include <vector>

#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"
#include "net/CConnectionRegistry.h"
#include "platform/Atomic.h"
#include "run/CLeftBehindRuns.h"
#include "run/Report.h"
#include "run/RunPreparation.h"
#include "vuser/CResultRing.h"
#include "vuser/CSession.h"

namespace {

// Totals of every user's aggregates per page, the sum and count halved
// together until the sum fits the host's 32-bit field.
PageStats* AggregateResults(CTestSet& set) {
  const RunShape shape = RunShapeOf(set);
  PageStats* stats = CHostInterface::Instance().PageStatsArray(shape.pages);
  if (stats == nullptr) return nullptr;
  std::vector<EntryStats> totals(static_cast<size_t>(shape.pages));
  MergeAggregates(set, shape, totals.data());
  for (int32_t k = 0; k < shape.pages; ++k) {
    int64_t sum = totals[k].sum;
    int64_t count = totals[k].count;
    while (sum > INT32_MAX || count > INT32_MAX) {
      sum /= 2;
      count /= 2;
    }
    stats[k] = PageStats{totals[k].min, static_cast<int32_t>(sum), static_cast<int32_t>(count),
                         totals[k].max};
  }
  return stats;
}

// The user's script results in the order of recording, read through the
// ring's cursor position after position.
ScriptResultList* RingResults(CSession& user) {
  CResultRing* ring = user.results.resultRing;
  const int32_t n = ring != nullptr ? ring->count : 0;
  ScriptResultList* cell = CHostInterface::Instance().NewScriptResultList(n);
  if (cell == nullptr || *cell == nullptr) return cell;
  for (int32_t i = 0; i < n; ++i) {
    const ResultEntry* entry = ring->Seek(i);
    (*cell)[i + 1] = entry != nullptr ? entry->result : 0;
  }
  return cell;
}

}  // namespace

int32_t RunTestSet(CTestSet* set) {
  // The abort flag is not zeroed here: an AbortRun that comes before the run
  // starts ends it at once. The run consumes the abort when it ends.
  // A host may read the counters while the run goes on.
  platform::InterlockedExchange(&set->pagesDone, 0);
  platform::InterlockedExchange(&set->requestsIssued, 0);
  platform::InterlockedExchange(&set->longestPageMs, 0);
  platform::InterlockedExchange(&set->pagesCut, 0);
  platform::InterlockedExchange(&set->longestCutMs, 0);
  if (!set->PrepareRun()) {
    set->ClearAbort();
    return 0;
  }
  for (int32_t s = 0; s < set->runClients; ++s) set->sessions[s].Reset();
  // Starts the virtual-user threads and returns when every one has ended.
  set->RunSessions();
  set->ClearAbort();
  return platform::InterlockedLoad(&set->pagesDone) > 0 ? 1 : 0;
}

int32_t StopRun(CTestSet* set) {
  // The flag first: a user that connects after it opens nothing, and one
  // that connected before is found by the close.
  const int32_t before = set->RaiseAbort();
  CloseRunConnections(&set->abortFlag);
  return before;
}

void ReleaseTestSet(CTestSet* set) {
  if (set == nullptr) return;
  set->FreeRunData();
  if (!CLeftBehindRuns::Instance().DeleteLater(set)) delete set;
}

void* GetRunResults(CTestSet* set, int32_t index) {
  if (set == nullptr || set->sessions == nullptr) return nullptr;
  switch (set->runLayout) {
    case kRunAggregates:
      return AggregateResults(*set);
    case kRunResultRing:
      if (index < 0 || index >= set->runClients) return nullptr;
      return RingResults(set->sessions[index]);
    case kRunTimings:
      if (index < 0 || index >= set->runClients) return nullptr;
      return set->sessions[index].results.timings;
    default:
      return nullptr;
  }
}

int64_t TimingsMemoryAmount(int32_t pages, int32_t requests, int32_t clients) {
  // testSeqCount x 4 is taken as unsigned 32-bit, the others as signed.
  const __int128 rowBytes = static_cast<uint32_t>(static_cast<uint32_t>(pages) * 4u);
  const __int128 product = rowBytes * requests * clients;
  if (product > INT64_MAX) return INT64_MAX;
  if (product < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(product);
}

int64_t TimingsMemoryOfText(const char* text) {
  CTestSet* set = nullptr;
  try {
    set = new CTestSet();
  } catch (const std::bad_alloc&) {
    return 0;
  }
  set->SetTestName("test");
  set->ParseText("", text != nullptr ? text : "");
  int64_t bytes = TimingsMemoryAmount(set->testSeqCount, set->requests, set->clients);
  delete set;
  return bytes;
}
