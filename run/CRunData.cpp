/*
 * Builds and frees one run's per-user storage. AttachRunData makes the CRunData, hangs it on the
 * test set and numbers each session; the Make functions then fill one user's UserRunData vectors
 * and point that user's recorder fields at them. The destructor closes thread handles before the
 * sessions go. UsersStillRunning polls those handles without waiting, which lets CLeftBehindRuns
 * decide when the data may be freed.
 */
#include "run/CRunData.h"

#include <span>

#include "engine/CTestSet.h"
#include "include/dulpcore.h"

namespace {

// Storage that exists has at least one element, so that its view is not NULL.
size_t AtLeastOne(int64_t n) { return n > 0 ? static_cast<size_t>(n) : 1; }

}  // namespace

// A negative n gives 0 users, and every array is sized from users rather than n, so they agree;
// the trailing () makes every thread handle start null.
CRunData::CRunData(int32_t n)
    : users(n > 0 ? n : 0),
      sessions(new CSession[static_cast<size_t>(users)]),
      threads(new platform::Handle[static_cast<size_t>(users)]()),
      storage(static_cast<size_t>(users)),
      leftBehind(static_cast<size_t>(users), 0) {}

// The handles of users left behind, all ended by now, are closed first (a
// thread on the stack block is reaped then); the users go next, while the
// storage their fields point into still exists.
CRunData::~CRunData() {
  for (int32_t u = 0; u < users; ++u) {
    platform::Handle& thread = threads[static_cast<size_t>(u)];
    if (thread != nullptr) platform::CloseHandle(thread);
    thread = nullptr;
  }
  sessions.reset();
}

void CRunData::Free(CRunData* data) { delete data; }

bool CRunData::UsersStillRunning() const {
  // With leftBehindCount at 0 the loop never runs and the answer is false; a wait of 0 only polls,
  // and any result but signalled counts as still running.
  for (int32_t u = 0; u < users && leftBehindCount > 0; ++u) {
    const platform::Handle thread = threads[static_cast<size_t>(u)];
    if (thread != nullptr && platform::WaitForSingleObject(thread, 0) != platform::kWaitObject0) {
      return true;
    }
  }
  return false;
}

void AttachRunData(CTestSet& set, int32_t users) {
  // The old data goes first, so the set's sessions and threads pointers never outlive what they
  // point into.
  set.FreeRunData();
  set.runData = {new CRunData(users), &CRunData::Free};
  CRunData& data = *set.runData;
  set.sessions = data.sessions.get();
  set.threads = data.threads.get();
  set.runClients = data.users;
  for (int32_t s = 0; s < data.users; ++s) {
    set.sessions[s].index = s;
    set.sessions[s].testSet = &set;
  }
}

void MakeTimings(CTestSet& set, int32_t u, int32_t pages, int32_t iterations, bool stamps) {
  UserRunData& d = set.runData->storage[static_cast<size_t>(u)];
  const size_t width = iterations > 0 ? static_cast<size_t>(iterations) : 0;
  // The product is taken in 64 bits so two int32 sizes cannot overflow; pages 3 by iterations 4
  // gives 12 cells, row k starting at k*4, while iterations 0 points every row at the single cell.
  d.timingCells.assign(AtLeastOne(static_cast<int64_t>(pages) * static_cast<int64_t>(width)),
                       PAGE_RESULT_NOT_RUN);
  d.timingRows.assign(AtLeastOne(pages), nullptr);
  for (int32_t k = 0; k < pages; ++k) {
    d.timingRows[static_cast<size_t>(k)] = d.timingCells.data() + static_cast<size_t>(k) * width;
  }
  CSession& user = set.sessions[u];
  user.results.timings = d.timingRows.data();
  if (stamps) {
    d.iterationTimes.assign(AtLeastOne(iterations), IterationStamp{});
    user.results.iterationTimes = d.iterationTimes.data();
  }
}

unsigned __int128 TimingsBytes(int32_t users, int32_t pages, int32_t iterations, bool stamps) {
  const int64_t width = iterations > 0 ? iterations : 0;
  const int64_t rows = pages > 0 ? pages : 0;
  using Wide = unsigned __int128;
  // Uses the same one-element minimums as MakeTimings, so pages 0 still counts one cell and one
  // row per user.
  Wide perUser = static_cast<Wide>(AtLeastOne(rows * width)) * sizeof(int32_t) +
                 static_cast<Wide>(AtLeastOne(rows)) * sizeof(int32_t*);
  if (stamps) perUser += static_cast<Wide>(AtLeastOne(width)) * sizeof(IterationStamp);
  return perUser * static_cast<Wide>(users > 0 ? users : 0);
}

void MakeAggregates(CTestSet& set, int32_t u, int32_t pages) {
  UserRunData& d = set.runData->storage[static_cast<size_t>(u)];
  // Starting at INT32_MAX lets the first recorded time lower the minimum.
  d.statMin.assign(AtLeastOne(pages), INT32_MAX);
  d.statMax.assign(AtLeastOne(pages), 0);
  d.statCount.assign(AtLeastOne(pages), 0);
  d.statSum.assign(AtLeastOne(pages), 0);
  CSession& user = set.sessions[u];
  user.results.statMin = d.statMin.data();
  user.results.statMax = d.statMax.data();
  user.results.statCount = d.statCount.data();
  user.results.statSum = d.statSum.data();
}

void MakeResultRing(CTestSet& set, int32_t u) {
  UserRunData& d = set.runData->storage[static_cast<size_t>(u)];
  d.resultRing = std::make_unique<CResultRing>();
  set.sessions[u].results.resultRing = d.resultRing.get();
}

void MakeSeqCounters(CTestSet& set, int32_t u, int32_t count) {
  UserRunData& d = set.runData->storage[static_cast<size_t>(u)];
  d.seqCounters.assign(AtLeastOne(count), 0);
  // The span carries the true count, possibly 0, while the vector keeps at least one element so
  // data() is never null.
  set.sessions[u].seqCounters =
      std::span<int32_t>(d.seqCounters.data(), static_cast<size_t>(count > 0 ? count : 0));
}
