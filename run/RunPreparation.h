// The layouts of a run's result storage, as PrepareRun chose them; the test
// set keeps the chosen one in runLayout so that every later reader follows
// the storage that exists, not the options of the moment.
#ifndef DULP_RUN_RUNPREPARATION_H
#define DULP_RUN_RUNPREPARATION_H

#include <cstdint>

enum RunLayout : int32_t {
  kRunNoStorage = 0,   // no run prepared, or its preparation failed
  kRunTimings = 1,     // a PageResult per page and iteration
  kRunAggregates = 2,  // per-page minimum, maximum, count and sum
  kRunResultRing = 3,  // script mode: a ring of results per user
};

#endif  // DULP_RUN_RUNPREPARATION_H
