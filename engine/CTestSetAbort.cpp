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
  const int32_t before = platform::InterlockedExchange(&abortFlag, 1);
  if (before == 0) abortCounter_.store(platform::QueryPerformanceCounter());
  abortWake_.notify_all();
  return before;
}

int64_t CTestSet::AbortCounter() const { return abortCounter_.load(); }

void CTestSet::ClearAbort() {
  std::lock_guard<std::mutex> hold(abortLock_);
  platform::InterlockedExchange(&abortFlag, 0);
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
