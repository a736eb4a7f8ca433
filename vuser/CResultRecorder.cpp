/*
 * Writes a user's page results into whichever run storage the views point at. Test pages go into
 * the timings table when there is one, else into per-page aggregates for successes and the run's
 * shared error counts for failures. Script requests go into the result ring, and pages with
 * nowhere else to go into the outside tally.
 */
#include "vuser/CResultRecorder.h"

#include <ctime>

#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "vuser/CResultRing.h"

void CResultRecorder::Reset() {
  if (resultRing != nullptr) resultRing->Empty();
  outsidePages = 0;
  outsideFailures = ErrorTally();
  cutIteration = -1;
}

void CResultRecorder::NoteCutTestPage(int32_t iteration) {
  // Keeps the highest cut iteration, so a later cut never lowers it.
  if (iteration > cutIteration) cutIteration = iteration;
}

void CResultRecorder::RecordTestPage(CTestSet& set, int32_t page, int32_t iteration,
                                     int32_t result) {
  // Negative page or iteration values are not checked here.
  if (page >= set.runTestSeqCount || iteration >= set.runRequests) return;
  if (timings != nullptr) {
    timings[page][iteration] = result;
    return;
  }
  // Only statMin is tested; the aggregate views are taken to come as a set.
  if (statMin == nullptr) return;
  if (result >= 0) {
    if (result < statMin[page]) statMin[page] = result;
    if (result > statMax[page]) statMax[page] = result;
    statSum[page] += result;
    statCount[page] += 1;
    return;
  }
  // The aggregates keep no failures: they are counted for the whole run.
  const int slot = ErrorClassSlot(result);
  // The counts are shared by every user of the set, so the increment is interlocked.
  if (slot >= 0) platform::InterlockedIncrement(&set.errorCounts[slot]);
}

void CResultRecorder::StampIteration(const CTestSet& set, int32_t iteration, bool atStart) {
  if (iterationTimes == nullptr || iteration >= set.runRequests) return;
  IterationStamp& stamp = iterationTimes[iteration];
  (atStart ? stamp.start : stamp.end) = static_cast<int32_t>(std::time(nullptr));
}

void CResultRecorder::RecordScriptRequest(const char* pageName, int32_t result, int32_t start,
                                          int32_t end) {
  if (resultRing == nullptr) {
    RecordOutsidePage(result);
    return;
  }
  ResultEntry record;
  record.pageName = pageName;
  record.result = result;
  record.start = start;
  record.end = end;
  resultRing->Append(record);
}

void CResultRecorder::RecordOutsidePage(int32_t result) {
  if (result == PAGE_RESULT_NOT_RUN) return;
  ++outsidePages;
  outsideFailures.Count(result);
}
