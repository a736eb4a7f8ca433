// The abort of a run: the flag that the run loop and the virtual users read
// between their steps, and the wake-up of every sleep of the run, so that an
// abort ends think times, staggered starts and script waits at once.
#include <chrono>

#include "engine/CTestSet.h"
#include "platform/Atomic.h"

int32_t CTestSet::RaiseAbort() {
  std::lock_guard<std::mutex> hold(abortLock_);
  const int32_t before = platform::InterlockedExchange(&abortFlag, 1);
  abortWake_.notify_all();
  return before;
}

void CTestSet::ClearAbort() {
  std::lock_guard<std::mutex> hold(abortLock_);
  platform::InterlockedExchange(&abortFlag, 0);
}

bool CTestSet::IsAborted() const { return platform::InterlockedLoad(&abortFlag) != 0; }

bool CTestSet::SleepUnlessAborted(uint32_t ms) {
  std::unique_lock<std::mutex> hold(abortLock_);
  return abortWake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return IsAborted(); });
}
