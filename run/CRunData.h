// CRunData: what one PrepareRun makes for a run, the virtual users with their
// thread handles, each user's result storage hanging on the user.
//
// The test set owns it through CTestSet::runData, whose deleter is Free: the
// test set frees it without knowing its type, and the release code is this
// file's, the one place that frees run data (PrepareRun, FreeRunData, the
// test set's destructor and the tests that lay run data out by hand).
// Thread rules: made and freed by the host's thread while no run is going.
#ifndef DULP_RUN_CRUNDATA_H
#define DULP_RUN_CRUNDATA_H

#include <cstdint>
#include <memory>

#include "platform/Threads.h"

class CSession;
class CTestSet;

struct CRunData {
  explicit CRunData(int32_t users);
  ~CRunData();
  CRunData(const CRunData&) = delete;
  CRunData& operator=(const CRunData&) = delete;

  // The deleter CTestSet::runData holds.
  static void Free(CRunData* data);

  int32_t users;
  int32_t pages = 0;  // timings rows each user's storage holds
  std::unique_ptr<CSession[]> sessions;
  std::unique_ptr<platform::Handle[]> threads;
};

// Makes run data for `users` virtual users (numbered, pointing at the set)
// and hangs it on the set: sessions, threads and runClients follow it. Run
// data the set held before is freed first. Throws std::bad_alloc.
void AttachRunData(CTestSet& set, int32_t users);

// Releases one user's result storage and Seq counters, as far as they exist,
// for timings of `pages` rows.
void FreeUserRunData(int32_t pages, CSession& user);

#endif  // DULP_RUN_CRUNDATA_H
