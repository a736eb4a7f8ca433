// CLeftBehindRuns: the run data of runs whose loop stopped waiting for users
// that did not stop (a script blocked in a call the engine cannot
// interrupt), and the test sets that the host freed while such users ran.
//
// A user left behind still runs on its thread, on its slot of the run's
// stack block, and touches its CSession, its page copies and its test set
// when it ends at last. None of that may be freed under it: when the host
// releases the run data (CleanKX, the next run) or the test set
// (FreeTestSet), what such a user may touch is kept here instead, and freed
// by a later sweep once every one of its users has ended. Users that never
// end keep it for the life of the process.
//
// Thread rules: the host's threads call it; one lock guards it.
#ifndef DULP_RUN_CLEFTBEHINDRUNS_H
#define DULP_RUN_CLEFTBEHINDRUNS_H

#include <memory>
#include <mutex>
#include <vector>

struct CRunData;
class CTestSet;

class CLeftBehindRuns {
 public:
  using RunDataPtr = std::unique_ptr<CRunData, void (*)(CRunData*)>;

  static CLeftBehindRuns& Instance();

  // Takes the set's run data when a user of it is still running; leaves it
  // to the caller otherwise. Sweeps first.
  void KeepIfRunning(CTestSet& set, RunDataPtr& data);
  // True when kept run data belongs to the set: the set is then deleted by
  // the sweep that frees the last of it, and the caller must not delete it.
  bool DeleteLater(CTestSet* set);
  // Frees the run data whose users have all ended, then the test sets left
  // with none.
  void Sweep();
  // Kept run data, for the tests.
  size_t Count();

 private:
  struct Kept {
    CTestSet* set;
    RunDataPtr data;
  };
  CLeftBehindRuns() = default;
  void SweepLocked();

  std::mutex lock_;
  std::vector<Kept> runs_;
  std::vector<CTestSet*> setsToDelete_;
};

#endif  // DULP_RUN_CLEFTBEHINDRUNS_H
