// The run loop: one thread per virtual user, on a stack of one shared block
// and under batch scheduling, released together by a named start event, then
// waited for in groups of at most 64 handles while the host is told the
// progress and the maxtime limit is enforced. A staggered start that lasts
// tells the host the users started so far.
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "platform/ThreadStackBlock.h"
#include "platform/Threads.h"
#include "run/CRunData.h"
#include "vuser/CSession.h"
#include "vuser/SessionRun.h"

namespace {

// Time-out of one wait on a group of threads, in milliseconds.
constexpr uint32_t kWaitCycleMs = 2000;

int32_t WallClockSeconds() { return static_cast<int32_t>(std::time(nullptr)); }

bool ScriptMode(const CTestSet& set) { return set.scriptfile[0] != '\0'; }

// Script mode runs a script engine on the user's thread and needs more stack.
size_t UserStackSize(const CTestSet& set) {
  return ScriptMode(set) ? kScriptUserStackSize : kUserStackSize;
}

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

// The moment at which maxtime stops the run: once the elapsed whole seconds
// exceed the limit. Ticks are 32-bit and wrap; differences stay exact.
struct TimeLimit {
  bool set = false;
  uint32_t startTicks = 0;
  uint32_t limitMs = 0;  // elapsed milliseconds at which the limit is passed

  bool Passed(uint32_t now) const { return set && now - startTicks >= limitMs; }
  // Milliseconds until the limit is passed, at most cap.
  uint32_t MsLeft(uint32_t now, uint32_t cap) const {
    if (!set) return cap;
    const uint32_t elapsed = now - startTicks;
    if (elapsed >= limitMs) return 0;
    return limitMs - elapsed < cap ? limitMs - elapsed : cap;
  }
};

TimeLimit MakeTimeLimit(int32_t maxtime, uint32_t startTicks) {
  TimeLimit limit;
  if (maxtime <= 0) return limit;
  const uint64_t ms = (static_cast<uint64_t>(maxtime) + 1) * 1000u;
  limit.set = ms < UINT32_MAX;
  limit.startTicks = startTicks;
  limit.limitMs = static_cast<uint32_t>(ms);
  return limit;
}

// One pass over all started threads, group by group, for at most one wait
// cycle. The time limit is looked at whenever it falls due, not only once a
// cycle, so that maxtime stops the run on time. False when a group did not
// end within the cycle, or the time limit passed: the rest of the pass is
// skipped.
bool WaitOneCycle(CTestSet& set, const platform::Handle* threads, int32_t count,
                  const TimeLimit& limit) {
  platform::Handle group[platform::kMaximumWaitObjects];
  const uint32_t cycleStart = platform::GetTickCount();
  int32_t i = 0;
  while (i < count) {
    uint32_t n = 0;
    // Threads that failed to start have no handle and take no part in a wait.
    for (; i < count && n < platform::kMaximumWaitObjects; ++i) {
      if (threads[i] != nullptr) group[n++] = threads[i];
    }
    if (n == 0) continue;
    for (;;) {
      const uint32_t now = platform::GetTickCount();
      const uint32_t spent = now - cycleStart;
      const uint32_t cycleLeft = spent < kWaitCycleMs ? kWaitCycleMs - spent : 0;
      const bool limitDue = !set.IsAborted() && limit.set;
      const uint32_t wait = limitDue ? limit.MsLeft(now, cycleLeft) : cycleLeft;
      const uint32_t rc = platform::WaitForMultipleObjects(n, group, true, wait);
      if (rc != platform::kWaitTimeout) break;
      if (limitDue && limit.Passed(platform::GetTickCount())) {
        // Live connections stay open; the users stop between their steps.
        // The cycle ends here, so the host hears the progress at the limit.
        set.RaiseAbort();
        return false;
      }
      if (wait == cycleLeft) return false;
    }
  }
  return true;
}

}  // namespace

platform::Handle CTestSet::StartVirtualUser() {
  const int32_t i = startIndex;
  CSession& user = sessions[i];
  user.index = i;
  user.testSet = this;
  // Users are load generators, not interactive work: batch scheduling keeps
  // their wake-ups from preempting the server they test on the same machine.
  constexpr platform::ThreadPolicy kPolicy = platform::ThreadPolicy::kBatch;
  const platform::ThreadStackBlock* stacks = runData != nullptr ? &runData->stacks : nullptr;
  platform::Handle thread;
  if (stacks != nullptr && static_cast<size_t>(i) < stacks->Count()) {
    thread = platform::StartThreadOnStack(&SessionThreadProc, &user, stacks->Slot(i),
                                          stacks->SlotSize(), kPolicy);
  } else {
    thread = platform::StartThread(&SessionThreadProc, &user, UserStackSize(*this), kPolicy);
  }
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
  // All users' stacks in one mapping, given back in one piece when the run
  // ends. Without it (no address space for so many) every user's thread
  // maps a stack of its own.
  if (users > 0 && runData != nullptr) {
    runData->stacks.Reserve(static_cast<size_t>(users), UserStackSize(*this));
  }
  const CHostInterface& host = CHostInterface::Instance();
  // An abort ends the staggered start: the users not yet started never run.
  // A long start tells the host how far it got, once a wait cycle.
  uint32_t lastReport = startTicks;
  for (int32_t i = 0; i < users && !IsAborted(); ++i) {
    startIndex = i;
    threads[i] = StartVirtualUser();
    if (delaystart > 0) SleepUnlessAborted(static_cast<uint32_t>(delaystart));
    const uint32_t now = platform::GetTickCount();
    if (i + 1 < users && now - lastReport >= kWaitCycleMs) {
      host.ReportProgress(-(i + 1), users);
      lastReport = now;
    }
  }
  const int32_t total = ScriptMode(*this) ? -1 : ProgressTotal(*this);
  if (startEvent != nullptr) platform::SetEvent(startEvent);

  const TimeLimit limit = MakeTimeLimit(maxtime, startTicks);
  bool finished = false;
  while (!finished) {
    finished = WaitOneCycle(*this, threads, users, limit);
    if (maxtime > 0 && total >= 0) {
      // Time ends such a run, not the page count: the host hears the seconds.
      host.ReportProgress(static_cast<int32_t>((platform::GetTickCount() - startTicks) / 1000u),
                          ProgressTimeLimit(maxtime));
    } else {
      host.ReportProgress(platform::InterlockedLoad(&pagesDone), total);
    }
    std::fflush(stdout);
    if (limit.Passed(platform::GetTickCount())) RaiseAbort();
  }

  if (startEvent != nullptr) platform::CloseHandle(startEvent);
  startEvent = nullptr;
  runTicks = platform::GetTickCount() - startTicks;
  // Closing reaps every thread, so no thread uses its slot any more.
  for (int32_t i = 0; i < users; ++i) {
    if (threads[i] != nullptr) platform::CloseHandle(threads[i]);
    threads[i] = nullptr;
  }
  if (runData != nullptr) runData->stacks.Release();
  endTime = WallClockSeconds();
}
