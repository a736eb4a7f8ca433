// The think time of a script's request: a sleep that the run's abort cuts
// short, so that a script waiting between requests stops when told.
#ifndef DULP_SCRIPT_THINKTIME_H
#define DULP_SCRIPT_THINKTIME_H

#include <cstdint>

class CTestSet;

// Sleeps `ms` milliseconds (nothing for 0 or less), or less once the test
// set's abort flag is set (by AbortRun or the maxtime limit): the wait is the
// run's own abort-aware sleep, which an abort wakes at once. Returns true
// when the whole time was slept. Runs on the virtual user's thread.
bool ScriptThinkTime(CTestSet& set, int64_t ms);

#endif  // DULP_SCRIPT_THINKTIME_H
