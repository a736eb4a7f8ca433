// The work behind the run exports: starting a run, handing out its results
// and sizing the timings of a test.
#ifndef DULP_RUN_RUNCONTROL_H
#define DULP_RUN_RUNCONTROL_H

#include <cstdint>

class CTestSet;

// Zeroes the run counters, prepares the run, resets every virtual user and
// runs the virtual users. 1 when pages were done, else 0 (also when the
// preparation failed, after its message).
int32_t RunTestSet(CTestSet* set);

// Stops the set's run: raises the abort flag (the users stop at their next
// step, and no new connection is opened for the run), then closes every live
// connection of the run, so that a transfer in progress ends at once. The
// path of AbortRun, also while the grace of the time limit runs; any
// thread. Returns the flag's value before the call. (The time limit stops
// the run in the run loop, with a grace for the pages already sent.)
int32_t StopRun(CTestSet* set);

// Frees a test set, unless users of one of its runs are still running
// (left behind by the run loop): it is then freed once they have ended.
void ReleaseTestSet(CTestSet* set);

// What the host reads after a run, by the layout the run was prepared with:
// the PageStats array (aggregates), the address of the ScriptResultList cell
// (script mode) or the user's timings rows. NULL without result storage or,
// outside the aggregates, for an index outside the run's virtual users.
void* GetRunResults(CTestSet* set, int32_t index);

// Bytes that the timings of a run would take: pages x 4 x requests x
// clients in 64 bits, saturated at the 64-bit limits.
int64_t TimingsMemoryAmount(int32_t pages, int32_t requests, int32_t clients);

// The timings bytes of a test text, parsed into a test set of its own named
// "test" (the parser's messages reach the host as usual); 0 when no test set
// can be made.
int64_t TimingsMemoryOfText(const char* text);

#endif  // DULP_RUN_RUNCONTROL_H
