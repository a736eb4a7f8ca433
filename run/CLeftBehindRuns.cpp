#include "run/CLeftBehindRuns.h"

#include <algorithm>
#include <new>

#include "engine/CTestSet.h"
#include "run/CRunData.h"

CLeftBehindRuns& CLeftBehindRuns::Instance() {
  // Never destroyed, since users left behind may outlive the static objects,
  // and made in static storage, so that its first use allocates nothing.
  alignas(CLeftBehindRuns) static unsigned char storage[sizeof(CLeftBehindRuns)];
  static CLeftBehindRuns* const instance = new (storage) CLeftBehindRuns;
  return *instance;
}

void CLeftBehindRuns::KeepIfRunning(CTestSet& set, RunDataPtr& data) {
  if (data == nullptr) return;
  std::lock_guard<std::mutex> hold(lock_);
  SweepLocked();
  if (!data->UsersStillRunning()) return;
  try {
    runs_.reserve(runs_.size() + 1);
  } catch (const std::bad_alloc&) {
    data.release();  // without room to keep it, it is never freed under them
    return;
  }
  runs_.push_back(Kept{&set, std::move(data)});
}

bool CLeftBehindRuns::DeleteLater(CTestSet* set) {
  std::lock_guard<std::mutex> hold(lock_);
  SweepLocked();
  const bool kept = std::any_of(runs_.begin(), runs_.end(),
                                [set](const Kept& run) { return run.set == set; });
  if (!kept) return false;
  try {
    setsToDelete_.push_back(set);
  } catch (const std::bad_alloc&) {
    // Without room to note it, the set is never freed: its users still run.
  }
  return true;
}

void CLeftBehindRuns::Sweep() {
  std::lock_guard<std::mutex> hold(lock_);
  SweepLocked();
}

size_t CLeftBehindRuns::Count() {
  std::lock_guard<std::mutex> hold(lock_);
  return runs_.size();
}

void CLeftBehindRuns::SweepLocked() {
  // Run data before its test set: the users' page copies refer to the set.
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (it->data->UsersStillRunning()) {
      ++it;
    } else {
      it = runs_.erase(it);  // frees it, reaping the ended threads
    }
  }
  for (auto it = setsToDelete_.begin(); it != setsToDelete_.end();) {
    CTestSet* set = *it;
    const bool kept = std::any_of(runs_.begin(), runs_.end(),
                                  [set](const Kept& run) { return run.set == set; });
    if (kept) {
      ++it;
    } else {
      it = setsToDelete_.erase(it);
      delete set;
    }
  }
}
