// The abort of a run: the flag that the run loop and the virtual users read
// between their steps, and the wake-up of every sleep of the run, so that an
// abort ends think times, staggered starts and script waits at once.
#include <chrono>

#include "engine/CTestSet.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"

namespace {

// The run a virtual user's thread works for: its test set and the number of
// that set's runs that had ended when the thread began.
struct ThreadRun {
  const CTestSet* set = nullptr;
  int32_t endedBefore = 0;
};
thread_local ThreadRun tRun;

}  // namespace

int32_t CTestSet::RaiseAbort() {
  std::lock_guard<std::mutex> hold(abortLock_);
  // The kind first: a page that fails once the flag is up reads it.
  platform::InterlockedExchange(&stopKind, static_cast<int32_t>(StopKind::kAtOnce));
  const int32_t before = platform::InterlockedExchange(&abortFlag, 1);
  if (before == 0) abortCounter_.store(platform::QueryPerformanceCounter());
  abortWake_.notify_all();
  return before;
}

int32_t CTestSet::RaiseTimeUp(int32_t seconds) {
  std::lock_guard<std::mutex> hold(abortLock_);
  if (platform::InterlockedLoad(&abortFlag) != 0) return 1;
  platform::InterlockedExchange(&graceSeconds, seconds);
  platform::InterlockedExchange(&stopKind, static_cast<int32_t>(StopKind::kTimeUp));
  platform::InterlockedExchange(&abortFlag, 1);
  abortCounter_.store(platform::QueryPerformanceCounter());
  abortWake_.notify_all();
  return 0;
}

void CTestSet::EndGrace() {
  platform::InterlockedCompareExchange(&stopKind, static_cast<int32_t>(StopKind::kGraceOver),
                                       static_cast<int32_t>(StopKind::kTimeUp));
}

CTestSet::StopKind CTestSet::CurrentStop() const {
  if (ThreadRunEnded()) return StopKind::kAtOnce;
  const auto kind = static_cast<StopKind>(platform::InterlockedLoad(&stopKind));
  // A flag raised in another way than through these functions stops at once.
  if (kind == StopKind::kNone && platform::InterlockedLoad(&abortFlag) != 0) {
    return StopKind::kAtOnce;
  }
  return kind;
}

bool CTestSet::StopCutsPages() const {
  return IsAborted() && CurrentStop() == StopKind::kAtOnce;
}

int64_t CTestSet::AbortCounter() const { return abortCounter_.load(); }

void CTestSet::ClearAbort() {
  std::lock_guard<std::mutex> hold(abortLock_);
  platform::InterlockedExchange(&abortFlag, 0);
  platform::InterlockedExchange(&stopKind, static_cast<int32_t>(StopKind::kNone));
  abortCounter_.store(0);
}

bool CTestSet::IsAborted() const {
  return platform::InterlockedLoad(&abortFlag) != 0 || ThreadRunEnded();
}

void CTestSet::BindRunToThread() {
  tRun.set = this;
  tRun.endedBefore = platform::InterlockedLoad(&runsEnded);
}

void CTestSet::MarkRunEnded() {
  std::lock_guard<std::mutex> hold(abortLock_);
  platform::InterlockedIncrement(&runsEnded);
  abortWake_.notify_all();
}

bool CTestSet::ThreadRunEnded() const {
  return tRun.set == this && platform::InterlockedLoad(&runsEnded) != tRun.endedBefore;
}

bool CTestSet::SleepUnlessAborted(uint32_t ms) {
  std::unique_lock<std::mutex> hold(abortLock_);
  return abortWake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return IsAborted(); });
}
