// The run loop: one thread per virtual user, released together by a named
// start event, then waited for in groups of at most 64 handles while the
// host is told the progress and the maxtime limit is enforced.
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "vuser/CSession.h"
#include "vuser/SessionRun.h"

namespace {

// Time-out of one wait on a group of threads, in milliseconds.
constexpr uint32_t kWaitCycleMs = 2000;

int32_t WallClockSeconds() { return static_cast<int32_t>(std::time(nullptr)); }

bool ScriptMode(const CTestSet& set) { return set.scriptfile[0] != '\0'; }

// Pages the run will do: pages per iteration x iterations x users, limited by
// maxrequests. Worked out in 64 bits and clamped to what the host's 32-bit
// argument can carry.
int32_t ProgressTotal(const CTestSet& set) {
  int64_t total = static_cast<int64_t>(set.runTestSeqCount) * set.runRequests * set.runClients;
  if (set.maxrequests > 0 && total > set.maxrequests) total = set.maxrequests;
  if (total < 0) return 0;
  return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

// The progress total that tells the host a run is bounded by maxtime
// seconds: -(seconds + 1), below the -1 of script mode.
int32_t ProgressTimeLimit(int32_t seconds) {
  return seconds >= INT32_MAX - 1 ? INT32_MIN + 1 : -(seconds + 1);
}

// One pass over all started threads, group by group. False when a group did
// not end within the wait's time-out: the rest of the pass is skipped.
bool WaitOneCycle(const platform::Handle* threads, int32_t count) {
  platform::Handle group[platform::kMaximumWaitObjects];
  int32_t i = 0;
  while (i < count) {
    uint32_t n = 0;
    // Threads that failed to start have no handle and take no part in a wait.
    for (; i < count && n < platform::kMaximumWaitObjects; ++i) {
      if (threads[i] != nullptr) group[n++] = threads[i];
    }
    if (n == 0) continue;
    const uint32_t rc = platform::WaitForMultipleObjects(n, group, true, kWaitCycleMs);
    if (rc == platform::kWaitTimeout) return false;
  }
  return true;
}

}  // namespace

platform::Handle CTestSet::StartVirtualUser() {
  const int32_t i = startIndex;
  CSession& user = sessions[i];
  user.index = i;
  user.testSet = this;
  const size_t stack = ScriptMode(*this) ? kScriptUserStackSize : kUserStackSize;
  platform::Handle thread = platform::StartThread(&SessionThreadProc, &user, stack);
  if (thread == nullptr) PrintMessage("Session thread creating error!\n\n");
  return thread;
}

void CTestSet::RunSessions() {
  startTime = WallClockSeconds();
  char eventName[64];
  std::snprintf(eventName, sizeof eventName, "DULP start threads event %d",
                static_cast<int32_t>(platform::GetCurrentThreadId()));
  // Without an event the users that would wait for it begin at once
  // (CSession::Run checks for it), so a failure here cannot hang the run.
  startEvent = platform::CreateEvent(true, false, eventName);
  const uint32_t startTicks = platform::GetTickCount();
  runTicks = startTicks;

  const int32_t users = sessions != nullptr && threads != nullptr ? runClients : 0;
  for (int32_t i = 0; i < users; ++i) {
    // Once stopped, the users not started yet stay "not run".
    if (platform::InterlockedLoad(&abortFlag) != 0) break;
    startIndex = i;
    threads[i] = StartVirtualUser();
    if (delaystart > 0) platform::Sleep(static_cast<uint32_t>(delaystart));
  }
  const int32_t total = ScriptMode(*this) ? -1 : ProgressTotal(*this);
  if (startEvent != nullptr) platform::SetEvent(startEvent);

  const CHostInterface& host = CHostInterface::Instance();
  bool finished = false;
  while (!finished) {
    finished = WaitOneCycle(threads, users);
    if (maxtime > 0 && total >= 0) {
      // Time ends such a run, not the page count: the host hears the seconds.
      host.ReportProgress(static_cast<int32_t>((platform::GetTickCount() - startTicks) / 1000u),
                          ProgressTimeLimit(maxtime));
    } else {
      host.ReportProgress(platform::InterlockedLoad(&pagesDone), total);
    }
    std::fflush(stdout);
    if (maxtime > 0) {
      const uint32_t elapsed = (platform::GetTickCount() - startTicks) / 1000u;
      if (elapsed > static_cast<uint32_t>(maxtime)) platform::InterlockedExchange(&abortFlag, 1);
    }
  }

  if (startEvent != nullptr) platform::CloseHandle(startEvent);
  startEvent = nullptr;
  runTicks = platform::GetTickCount() - startTicks;
  for (int32_t i = 0; i < users; ++i) {
    if (threads[i] != nullptr) platform::CloseHandle(threads[i]);
    threads[i] = nullptr;
  }
  endTime = WallClockSeconds();
}
