// The run loop: one thread per virtual user, on a stack of one shared block
// and under batch scheduling, released together by a named start event, then
// waited for in groups of at most 64 handles while the host is told the
// progress and the maxtime limit is enforced. The limit holds from the first
// start on: once it passes during a staggered start, no further user is
// started and the run ends as after any stop. A staggered start that lasts
// tells the host the users started so far. The limit starts no new page;
// the pages already sent get a grace to be answered, and only once it has
// run out are the run's connections closed.
#include <signal.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "net/CConnectionRegistry.h"
#include "platform/Atomic.h"
#include "platform/ChildProcesses.h"
#include "platform/Clock.h"
#include "platform/StopGrace.h"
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

// The end of a stopped run. The run loop does not wait without end for users
// that do not stop: a script may be blocked in a call that nothing can
// interrupt. Once the grace a script gets has passed, the children of the
// users still running are asked to end (a child a script waits for ends
// the wait), and a few seconds after that, counted from the moment the stop
// closed the run's connections, the loop stops waiting.
constexpr uint32_t kLeftBehindAfterGraceMs = 3000;
constexpr uint32_t kStopWaitMs = static_cast<uint32_t>(platform::kAbortGraceMs) + kLeftBehindAfterGraceMs;

// While it waits, the loop looks this often whether the run is being stopped.
constexpr uint32_t kStopLookMs = 200;

// The grace of the pages already sent when the time limit stops the run:
// the smaller of the timeout and the larger of kMinPageGraceSeconds and
// twice the longest page the run has completed, in whole seconds, so that
// a slow but healthy server's pages still end. It is counted from the
// stop, the same for every page.
constexpr int64_t kMinPageGraceSeconds = 5;
// Longer than any run could wait: the tick arithmetic stays exact.
constexpr int64_t kMaxPageGraceSeconds = 86400;

int32_t PageGraceSeconds(const CTestSet& set) {
  const int64_t twiceMs = 2 * static_cast<int64_t>(platform::InterlockedLoad(&set.longestPageMs));
  int64_t seconds = (twiceMs + 999) / 1000;
  if (seconds < kMinPageGraceSeconds) seconds = kMinPageGraceSeconds;
  if (set.timeout >= 1 && seconds > set.timeout) seconds = set.timeout;
  if (seconds > kMaxPageGraceSeconds) seconds = kMaxPageGraceSeconds;
  return static_cast<int32_t>(seconds);
}

// What the loop does about a stop, by the time since the loop first saw it
// (it looks at least every kStopLookMs), and the grace of the time limit.
class StopWait {
 public:
  StopWait(CTestSet& set, const platform::Handle* threads, int32_t count)
      : set_(set), threads_(threads), count_(count) {}

  // The time limit has passed: the run stops, no new page starts, and the
  // pages already sent get their grace, after which the run's connections
  // are closed. Nothing changes when the run is stopping already.
  void TimeUp() {
    const int32_t grace = PageGraceSeconds(set_);
    if (set_.RaiseTimeUp(grace) != 0) return;
    graceRunning_ = true;
    graceStart_ = platform::GetTickCount();
    graceMs_ = static_cast<uint32_t>(grace) * 1000u;
  }

  // True once the loop is to stop waiting. Ends the grace once it has run
  // out, and signals the children of the users still running once the
  // script's grace has passed.
  bool GiveUp() {
    if (!set_.IsAborted()) return false;
    const uint32_t now = platform::GetTickCount();
    if (!seen_) {
      seen_ = true;
      seenTicks_ = now;
    }
    if (graceRunning_ && now - graceStart_ >= graceMs_) {
      // The kind first, so that a page its close fails reads it.
      graceRunning_ = false;
      set_.EndGrace();
      CloseRunConnections(&set_.abortFlag);
    }
    const uint32_t since = now - seenTicks_;
    if (!childrenSignalled_ && since >= platform::kAbortGraceMs) {
      childrenSignalled_ = true;
      SignalChildren(SIGTERM);
    }
    // Pages within their grace are waited for.
    if (set_.CurrentStop() == CTestSet::StopKind::kTimeUp) return false;
    if (!cut_) {
      cut_ = true;
      cutTicks_ = now;
    }
    return since >= kStopWaitMs && now - cutTicks_ >= kLeftBehindAfterGraceMs;
  }

  // Sends signal to the children of every user whose thread still runs.
  void SignalChildren(int signal) const {
    for (int32_t i = 0; i < count_; ++i) {
      if (StillRunning(threads_[i])) {
        platform::SignalThreadChildren(platform::GetThreadId(threads_[i]), signal);
      }
    }
  }

  static bool StillRunning(platform::Handle thread) {
    return thread != nullptr && platform::WaitForSingleObject(thread, 0) == platform::kWaitTimeout;
  }

 private:
  CTestSet& set_;
  const platform::Handle* threads_;
  int32_t count_;
  bool seen_ = false;
  uint32_t seenTicks_ = 0;
  bool childrenSignalled_ = false;
  bool graceRunning_ = false;
  uint32_t graceStart_ = 0;
  uint32_t graceMs_ = 0;
  // The moment the stop closed the run's connections (at once, or at the
  // end of the grace).
  bool cut_ = false;
  uint32_t cutTicks_ = 0;
};

// Whether the run is being stopped; once the time limit has passed, it
// stops the run first, as the wait cycle does at the limit.
bool StopAtLimit(CTestSet& set, const TimeLimit& limit, StopWait& stop) {
  if (!set.IsAborted() && limit.Passed(platform::GetTickCount())) stop.TimeUp();
  return set.IsAborted();
}

// The pause between two starts: ms milliseconds, cut short by a stop and by
// the time limit, which stops the run when it passes during the pause.
void WaitBeforeNextStart(CTestSet& set, uint32_t ms, const TimeLimit& limit, StopWait& stop) {
  const uint32_t begin = platform::GetTickCount();
  for (;;) {
    const uint32_t now = platform::GetTickCount();
    const uint32_t spent = now - begin;
    if (spent >= ms || StopAtLimit(set, limit, stop)) return;
    if (set.SleepUnlessAborted(limit.MsLeft(now, ms - spent))) return;
  }
}

// The tick count of a performance-counter reading: both read the same
// monotonic clock.
uint32_t TicksOfCounter(int64_t counter) {
  return static_cast<uint32_t>(counter / (platform::QueryPerformanceFrequency() / 1000));
}

enum class CycleEnd { kAllEnded, kTimedOut, kGiveUp };

// One pass over all started threads, group by group, for at most one wait
// cycle. The time limit is looked at whenever it falls due, not only once a
// cycle, so that maxtime stops the run on time; a stop, every kStopLookMs.
// A cycle that a group did not end within, or that the time limit ended,
// times out: the rest of the pass is skipped.
CycleEnd WaitOneCycle(CTestSet& set, const platform::Handle* threads, int32_t count,
                      const TimeLimit& limit, StopWait& stop) {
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
      uint32_t wait = limitDue ? limit.MsLeft(now, cycleLeft) : cycleLeft;
      if (wait > kStopLookMs) wait = kStopLookMs;
      const uint32_t rc = platform::WaitForMultipleObjects(n, group, true, wait);
      if (rc != platform::kWaitTimeout) break;
      if (limitDue && limit.Passed(platform::GetTickCount())) {
        // The cycle ends here, so the host hears the progress at the limit.
        stop.TimeUp();
        return CycleEnd::kTimedOut;
      }
      if (stop.GiveUp()) return CycleEnd::kGiveUp;
      if (wait == cycleLeft) return CycleEnd::kTimedOut;
    }
  }
  return CycleEnd::kAllEnded;
}

// The thread procedure of a virtual user: the thread is tied to the run, so
// that its connections close with the run's stop, its children see the
// signals a shell's would, and it stays stopped should it outlive the run.
uint32_t UserThreadProc(void* argument) {
  CSession* user = static_cast<CSession*>(argument);
  if (user != nullptr && user->testSet != nullptr) {
    user->testSet->BindRunToThread();
    SetThreadConnectionRun(&user->testSet->abortFlag);
  }
  platform::UnblockStopSignalsInChildren();
  return SessionThreadProc(argument);
}

// After a run the loop stopped waiting for: every user whose thread still
// runs is told to the host, its children are killed, and its handle stays
// open in the run data, which is kept as long as it runs. The count.
int32_t LeaveBehind(CTestSet& set, int32_t users) {
  CRunData* data = set.runData.get();
  int32_t left = 0;
  for (int32_t i = 0; i < users; ++i) {
    if (!StopWait::StillRunning(set.threads[i])) continue;
    PrintMessage("user %d did not stop\n", i + 1);
    platform::SignalThreadChildren(platform::GetThreadId(set.threads[i]), SIGKILL);
    if (data != nullptr) data->leftBehind[static_cast<size_t>(i)] = 1;
    ++left;
  }
  if (data != nullptr) data->leftBehindCount = left;
  return left;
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
    thread = platform::StartThreadOnStack(&UserThreadProc, &user, stacks->Slot(i),
                                          stacks->SlotSize(), kPolicy);
  } else {
    thread = platform::StartThread(&UserThreadProc, &user, UserStackSize(*this), kPolicy);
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
  // An abort, or the time limit, ends the staggered start: the users not yet
  // started never run. A long start tells the host how far it got, once a
  // wait cycle.
  const TimeLimit limit = MakeTimeLimit(maxtime, startTicks);
  uint32_t lastReport = startTicks;
  StopWait stop(*this, threads, users);
  for (int32_t i = 0; i < users && !StopAtLimit(*this, limit, stop); ++i) {
    startIndex = i;
    threads[i] = StartVirtualUser();
    if (delaystart > 0) {
      WaitBeforeNextStart(*this, static_cast<uint32_t>(delaystart), limit, stop);
    }
    const uint32_t now = platform::GetTickCount();
    if (i + 1 < users && now - lastReport >= kWaitCycleMs) {
      host.ReportProgress(-(i + 1), users);
      lastReport = now;
    }
  }
  const int32_t total = ScriptMode(*this) ? -1 : ProgressTotal(*this);
  if (startEvent != nullptr) platform::SetEvent(startEvent);

  CycleEnd end = CycleEnd::kTimedOut;
  while (end == CycleEnd::kTimedOut) {
    end = WaitOneCycle(*this, threads, users, limit, stop);
    if (maxtime > 0 && total >= 0) {
      // Time ends such a run, not the page count: the host hears the seconds.
      host.ReportProgress(static_cast<int32_t>((platform::GetTickCount() - startTicks) / 1000u),
                          ProgressTimeLimit(maxtime));
    } else {
      host.ReportProgress(platform::InterlockedLoad(&pagesDone), total);
    }
    std::fflush(stdout);
    if (limit.Passed(platform::GetTickCount()) && !IsAborted()) stop.TimeUp();
  }
  const int32_t leftBehind = end == CycleEnd::kGiveUp ? LeaveBehind(*this, users) : 0;
  // From here on a user left behind is stopped for good, whatever a later
  // run does with the abort flag.
  MarkRunEnded();

  if (startEvent != nullptr) platform::CloseHandle(startEvent);
  startEvent = nullptr;
  runTicks = platform::GetTickCount() - startTicks;
  if (runData != nullptr) {
    runData->endTicks = platform::GetTickCount();
    runData->requestsAtEnd = platform::InterlockedLoad(&requestsIssued);
    const int64_t stopCounter = AbortCounter();
    runData->stopped = stopCounter != 0;
    if (runData->stopped) runData->stopTicks = TicksOfCounter(stopCounter);
  }
  // Closing reaps every thread, so no thread uses its slot any more; the
  // handles of users left behind stay open with their stacks.
  for (int32_t i = 0; i < users; ++i) {
    if (threads[i] == nullptr || (runData != nullptr && runData->leftBehind[static_cast<size_t>(i)])) {
      continue;
    }
    platform::CloseHandle(threads[i]);
    threads[i] = nullptr;
  }
  if (runData != nullptr && leftBehind == 0) runData->stacks.Release();
  endTime = WallClockSeconds();
}
