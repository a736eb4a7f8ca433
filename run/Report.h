// The summary report and the results file: what they share.
//
// Both read the run data after the run, on the host's thread, with the
// dimensions the run was prepared with, never the live options: a host may
// change `clients` or `requests` between RunTest and SaveResults.
#ifndef DULP_RUN_REPORT_H
#define DULP_RUN_REPORT_H

#include <cstdint>
#include <ctime>
#include <vector>

#include "run/RunPreparation.h"

class CTestSet;

// Formats like printf and hands the text to the writer stored by
// SaveResults, with the given context or, when it is NULL, the stored one.
// Texts of any length go out whole, in one call. Returns the length of the
// text, or 0 when there is no writer or the format fails.
int ReportPrintf(void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The run data of a test set as run preparation made it.
struct RunShape {
  int32_t layout = kRunNoStorage;       // a RunLayout value
  int32_t clients = 0;                  // virtual users of the run
  int32_t requests = 0;                 // iterations per user
  int32_t pages = 0;                    // test-sequence entries per iteration
  bool stamps = false;                  // iteration stamps were recorded
  bool scriptMode = false;              // the run ran a script
};

// What the test set's run data holds; without run data, no users at all.
RunShape RunShapeOf(const CTestSet& set);

// Per test-sequence entry: the successful times of a page in microseconds.
struct EntryStats {
  int32_t min = INT32_MAX;
  int32_t max = 0;
  int64_t count = 0;
  int64_t sum = 0;

  void Add(int32_t value) {
    if (value < min) min = value;
    if (value > max) max = value;
    sum += value;
    ++count;
  }
};

// The aggregates of every user (layout kRunAggregates), merged page by page
// into stats, which holds shape.pages entries: the smallest minimum, the
// largest maximum, the sums of the counts and of the times. Users without
// aggregates are passed over.
void MergeAggregates(const CTestSet& set, const RunShape& shape, EntryStats* stats);

// Whether iteration `it` of a user's timings rows counts in the report's
// statistics and stands in the results file: always with showbadresults on;
// with it off only when every page of the iteration holds a time (a failure
// or a page that did not run leaves the whole iteration out).
bool IterationShown(const CTestSet& set, const RunShape& shape, int32_t* const* timings,
                    int32_t it);

// The page names of the first `count` test-sequence entries, in order, from
// one walk of the list ("" where the list is shorter): a report of n pages
// costs n steps, not n * n / 2.
std::vector<const char*> TestSeqNames(const CTestSet& set, int32_t count);

// The symbol the timings table and the script results print for a failed
// page result; "N/A" for a page that did not run or an unknown value.
const char* ErrorSymbol(const CTestSet& set, int32_t result);

// Local time of a wall-clock second; false when it cannot be converted.
bool LocalTimeOf(int32_t seconds, std::tm* out);

// A double as an int32, truncated toward zero and held within the int32
// range; NaN gives 0.
int32_t SaturateToInt32(double value);
int32_t SaturateToInt32(int64_t value);

#endif  // DULP_RUN_REPORT_H
