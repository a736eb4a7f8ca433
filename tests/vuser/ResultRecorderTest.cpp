// The result recorder's tally of failures by class: each PageResult lands
// in its named class, in the slot order the run's shared counts use.
#include <gtest/gtest.h>

#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "vuser/CResultRecorder.h"

namespace {

TEST(ResultRecorder, OutsidePagesCountEachFailureInItsNamedClass) {
  struct Case {
    int32_t result;
    int64_t ErrorTally::*field;  // NULL: counts in no class
    int slot;
  } cases[] = {
      {PAGE_RESULT_HTTP_ERROR, &ErrorTally::http, 0},
      {PAGE_RESULT_NETWORK_ERROR, &ErrorTally::network, 1},
      {PAGE_RESULT_CONTENT_FAILED, &ErrorTally::contentCheck, 2},
      {PAGE_RESULT_TIMEOUT, &ErrorTally::timeout, 3},
      {1234, nullptr, -1},
      {-77, nullptr, -1},
  };
  for (const Case& c : cases) {
    CResultRecorder recorder;
    recorder.RecordOutsidePage(c.result);
    recorder.RecordOutsidePage(PAGE_RESULT_NOT_RUN);  // never ran: nowhere
    EXPECT_EQ(recorder.outsidePages, 1) << c.result;
    const ErrorTally& failures = recorder.outsideFailures;
    EXPECT_EQ(failures.Total(), c.field != nullptr ? 1 : 0) << c.result;
    if (c.field == nullptr) continue;
    EXPECT_EQ(failures.*c.field, 1) << c.result;
    EXPECT_EQ(failures.Slot(c.slot), 1) << c.result;
    EXPECT_EQ(ErrorClassSlot(c.result), c.slot) << c.result;
  }
}

TEST(ResultRecorder, AggregatesKeepSuccessesAndTheRunCountsFailures) {
  CTestSet set;
  set.runTestSeqCount = 1;
  set.runRequests = 2;
  int32_t min = INT32_MAX;
  int32_t max = 0;
  int32_t count = 0;
  int64_t sum = 0;
  CResultRecorder recorder;
  recorder.statMin = &min;
  recorder.statMax = &max;
  recorder.statCount = &count;
  recorder.statSum = &sum;
  recorder.RecordTestPage(set, 0, 0, 300);
  recorder.RecordTestPage(set, 0, 1, PAGE_RESULT_TIMEOUT);
  recorder.RecordTestPage(set, 0, 2, 900);  // beyond the iterations: kept nowhere
  recorder.RecordTestPage(set, 1, 0, 900);  // beyond the pages
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sum, 300);
  EXPECT_EQ(min, 300);
  EXPECT_EQ(max, 300);
  EXPECT_EQ(set.errorCounts[ErrorClassSlot(PAGE_RESULT_TIMEOUT)], 1);
}

}  // namespace
