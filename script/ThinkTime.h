// The think time of a script's request: a sleep that the run's abort cuts
// short, so that a script waiting between requests stops when told.
#ifndef DULP_SCRIPT_THINKTIME_H
#define DULP_SCRIPT_THINKTIME_H

#include <cstdint>

class CTestSet;

// Longest single wait between two looks at the abort flag, in ms.
constexpr uint32_t kThinkTimeSlice = 50;

// Sleeps `ms` milliseconds (nothing for 0 or less), or less once the test
// set's abort flag is set (by AbortRun or the maxtime limit): the flag is
// looked at before the first and after every slice of the wait. Returns
// true when the whole time was slept. Runs on the virtual user's thread.
bool ScriptThinkTime(const CTestSet& set, int64_t ms);

#endif  // DULP_SCRIPT_THINKTIME_H
