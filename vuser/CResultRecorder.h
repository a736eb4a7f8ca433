// CResultRecorder: where a virtual user's page results go. The sequence walk
// and the script's Request call hand every result they keep to it, and it
// is the one writer of the user's result storage and of the tally of the
// user's pages that no results table holds.
//
// The storage is run data: run/CRunData.h owns it and points the views
// below at it, NULL where the run made no such storage. A run makes one
// layout: the timings table (with or without iteration stamps), the per-page
// aggregates, or (script mode) the result ring. The report, the results file
// and the exports read the views after the run.
//
// Thread rules: the user's own thread during the run, the host's thread
// after it. Failures that the aggregates keep no room for go to the run's
// shared error counts, with interlocked increments.
#ifndef DULP_VUSER_CRESULTRECORDER_H
#define DULP_VUSER_CRESULTRECORDER_H

#include <cstdint>

#include "vuser/ErrorClass.h"

class CResultRing;
class CTestSet;

// Start and end of one test-sequence iteration, wall-clock seconds; 0 = none.
struct IterationStamp {
  int32_t start = 0;
  int32_t end = 0;
};

class CResultRecorder {
 public:
  // Empties the result ring (when there is one) and the outside tally; the
  // views stay.
  void Reset();

  // The result of test-sequence page `page` in iteration `iteration`: into
  // its timings slot, else into the page's aggregates (a success) or the
  // run's error counts (a failure). A slot beyond the storage's dimensions
  // keeps nothing.
  void RecordTestPage(CTestSet& set, int32_t page, int32_t iteration, int32_t result);
  // Stamps the start or the end of a test-sequence iteration with the
  // wall clock, when the run keeps stamps (the clock is read only then).
  void StampIteration(const CTestSet& set, int32_t iteration, bool atStart);
  // A test-sequence page of iteration `iteration` that the stop of the run
  // cut: it keeps no result, but its iteration has a row in the results
  // file all the same (cutIteration).
  void NoteCutTestPage(int32_t iteration);
  // A script request: into the result ring, or outside when there is none.
  void RecordScriptRequest(const char* pageName, int32_t result, int32_t start, int32_t end);
  // A page that no results table holds (the initial and final sequences):
  // counted, and its failure by class. A page that did not run counts
  // nowhere.
  void RecordOutsidePage(int32_t result);

  // --- The views into the run data ---
  int32_t** timings = nullptr;               // [page][iteration] PageResults
  IterationStamp* iterationTimes = nullptr;  // one per test iteration
  int32_t* statMin = nullptr;                // per page: successful times
  int32_t* statMax = nullptr;
  int32_t* statCount = nullptr;
  int64_t* statSum = nullptr;
  CResultRing* resultRing = nullptr;  // script-mode results

  // --- Pages that no results table holds ---
  int32_t outsidePages = 0;
  ErrorTally outsideFailures;
  // The test-sequence iteration (from 0) in which the stop of the run cut a
  // page; -1 when none was cut.
  int32_t cutIteration = -1;
};

#endif  // DULP_VUSER_CRESULTRECORDER_H
