// CRunData: what one PrepareRun makes for a run: the virtual users with their
// thread handles, and each user's result storage and Seq counters.
//
// The test set owns it through CTestSet::runData, whose deleter is Free: the
// test set frees it without knowing its type. All run data is released by
// destroying this object, the one place that frees it (PrepareRun,
// FreeRunData, the test set's destructor, and the tests that lay run data
// out by hand through the Make functions below).
//
// A user's storage is held in std::vector; the user's recorder (timings,
// iterationTimes, statMin...) and seqCounters are views into it, so the
// recorders, the report and the exports (GetResults hands a host the timings
// rows) read plain pointers. A view is NULL exactly when its storage was not
// made; storage that exists has at least one element, so its view is never
// NULL.
// Thread rules: made and freed by the host's thread while no run is going.
#ifndef DULP_RUN_CRUNDATA_H
#define DULP_RUN_CRUNDATA_H

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ThreadStackBlock.h"
#include "platform/Threads.h"
#include "vuser/CResultRing.h"
#include "vuser/CSession.h"

class CTestSet;

// One user's result storage, in one of the layouts, and its Seq counters.
struct UserRunData {
  std::vector<int32_t> timingCells;  // pages x iterations PageResults, page by page
  std::vector<int32_t*> timingRows;  // the start of each page's row in timingCells
  std::vector<IterationStamp> iterationTimes;
  std::vector<int32_t> seqCounters;
  std::vector<int32_t> statMin;
  std::vector<int32_t> statMax;
  std::vector<int32_t> statCount;
  std::vector<int64_t> statSum;
  std::unique_ptr<CResultRing> resultRing;
};

struct CRunData {
  explicit CRunData(int32_t users);
  ~CRunData();
  CRunData(const CRunData&) = delete;
  CRunData& operator=(const CRunData&) = delete;

  // The deleter CTestSet::runData holds.
  static void Free(CRunData* data);

  int32_t users;
  std::unique_ptr<CSession[]> sessions;
  std::unique_ptr<platform::Handle[]> threads;
  std::vector<UserRunData> storage;  // one per user
  // The users' thread stacks, one slot per user: reserved when the run
  // loop starts and released once it has closed every thread.
  platform::ThreadStackBlock stacks;
  // Users whose thread had not ended when the run loop stopped waiting for
  // it (1 each): their handles stay open in `threads`, and this data and the
  // test set are kept until they end (CLeftBehindRuns).
  std::vector<uint8_t> leftBehind;
  int32_t leftBehindCount = 0;
  // The tick count and the test set's request counter when the run loop
  // ended: where a user left behind stopped counting for the report.
  uint32_t endTicks = 0;
  int32_t requestsAtEnd = 0;
  // Whether the run was stopped (AbortRun or maxtime), and the tick count at
  // which the stop was raised.
  bool stopped = false;
  uint32_t stopTicks = 0;

  // True while a thread of a user left behind is still running.
  bool UsersStillRunning() const;
};

// Makes run data for `users` virtual users (numbered, pointing at the set)
// and hangs it on the set: sessions, threads and runClients follow it. Run
// data the set held before is freed first. Throws std::bad_alloc.
void AttachRunData(CTestSet& set, int32_t users);

// Each makes one piece of user u's storage in the set's run data, at its
// initial value, and points the user's fields at it. Throw std::bad_alloc.
// Timings: every slot the not-run result; stamps: one per iteration, zero.
void MakeTimings(CTestSet& set, int32_t u, int32_t pages, int32_t iterations, bool stamps);
// The bytes that MakeTimings makes for `users` users, exact for every size
// (2^31 users of 2^31 pages by 2^31 iterations need 97 bits).
unsigned __int128 TimingsBytes(int32_t users, int32_t pages, int32_t iterations, bool stamps);
// Aggregates: minimum INT32_MAX, maximum, count and sum 0 for each page.
void MakeAggregates(CTestSet& set, int32_t u, int32_t pages);
void MakeResultRing(CTestSet& set, int32_t u);
// Seq counters: `count` counters at 0.
void MakeSeqCounters(CTestSet& set, int32_t u, int32_t count);

#endif  // DULP_RUN_CRUNDATA_H
