#include "script/ScriptedUser.h"

#include <atomic>
#include <list>
#include <mutex>

#include "engine/CTestSet.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "platform/ascript/AbortProbe.h"
#include "platform/ascript/ScriptMemoryBudget.h"
#include "platform/com/Com.h"
#include "script/CScriptedFrame.h"
#include "testlang/ParseHelpers.h"
#include "vuser/CSession.h"
#include "vuser/UserScript.h"

namespace {

// When a run began to abort, as the first of its script users saw it, for
// an abort whose moment the test set does not know (a flag set by hand):
// every engine of the run then counts its grace from that one moment, not
// from whenever its own thread first got to look. One record per run of a
// test set while any of its users runs a script.
struct AbortMoment {
  const CTestSet* set = nullptr;
  int32_t run = 0;  // the set's runsEnded when the run's users began
  int32_t users = 0;
  std::atomic<int64_t> sinceMs{-1};
};

std::mutex g_momentsLock;
std::list<AbortMoment> g_moments;  // stable addresses

AbortMoment* JoinMoment(const CTestSet& set) {
  const int32_t run = platform::InterlockedLoad(&set.runsEnded);
  std::lock_guard<std::mutex> guard(g_momentsLock);
  for (AbortMoment& moment : g_moments) {
    if (moment.set == &set && moment.run == run) {
      moment.users += 1;
      return &moment;
    }
  }
  AbortMoment& moment = g_moments.emplace_back();
  moment.set = &set;
  moment.run = run;
  moment.users = 1;
  return &moment;
}

void LeaveMoment(AbortMoment* moment) {
  std::lock_guard<std::mutex> guard(g_momentsLock);
  if (--moment->users == 0) {
    g_moments.remove_if([moment](const AbortMoment& m) { return &m == moment; });
  }
}

// The run is aborting once AbortRun or the maxtime limit set the flag, since
// the moment they set it, whether or not a script was looking then (one
// blocked in a call looks only once it returns). A user whose run has ended
// without it (left behind) is past every grace.
bool RunIsAborting(void* context, int64_t* sinceMs) {
  AbortMoment* moment = static_cast<AbortMoment*>(context);
  const CTestSet& set = *moment->set;
  if (set.ThreadRunEnded()) {
    *sinceMs = 0;
    return true;
  }
  if (platform::InterlockedLoad(&set.abortFlag) == 0) return false;
  const int64_t raised = set.AbortCounter();
  if (raised != 0) {
    *sinceMs = raised / (platform::QueryPerformanceFrequency() / 1000);
    return true;
  }
  int64_t since = moment->sinceMs.load();
  if (since < 0) {
    moment->sinceMs.compare_exchange_strong(since, platform::AbortClockMs());
    since = moment->sinceMs.load();
  }
  *sinceMs = since;
  return true;
}

// The thread's abort probe for the length of one script.
class AbortProbeScope {
 public:
  explicit AbortProbeScope(const CTestSet& set) : moment_(JoinMoment(set)) {
    platform::SetThreadAbortProbe(&RunIsAborting, moment_);
  }
  ~AbortProbeScope() {
    platform::SetThreadAbortProbe(nullptr, nullptr);
    LeaveMoment(moment_);
  }
  AbortProbeScope(const AbortProbeScope&) = delete;
  AbortProbeScope& operator=(const AbortProbeScope&) = delete;

 private:
  AbortMoment* moment_;
};

// The thread's single-threaded apartment, left again on every way out.
class ApartmentScope {
 public:
  ApartmentScope()
      : result_(platform::CoInitializeEx(nullptr, platform::COINIT_APARTMENTTHREADED)) {}
  ~ApartmentScope() {
    if (platform::SUCCEEDED(result_)) platform::CoUninitialize();
  }
  ApartmentScope(const ApartmentScope&) = delete;
  ApartmentScope& operator=(const ApartmentScope&) = delete;

 private:
  platform::HRESULT result_;
};

// The [script] section's text for an "$inline" script name, else none. A
// DynBuf is always terminated after its data, so the text is read as it is:
// every user of the run reads it at once, and none may write to it.
const char* InlineText(const CTestSet& set) {
  if (set.scriptText == nullptr || !StartsWithNoCase(set.scriptfile, "$inline")) return nullptr;
  return set.scriptText;
}

}  // namespace

void InstallScriptHost() { SetUserScriptRunner(&RunScriptedUser); }

void RunScriptedUser(CSession& user) {
  const CTestSet& set = *user.testSet;
  ApartmentScope apartment;
  AbortProbeScope probe(set);
  // The user's script memory budget, which the engine and the "dulp"
  // object share; it outlives both, which the frame's last reference ends.
  platform::ScriptMemoryBudget budget;
  platform::ThreadScriptMemoryBudgetScope budgetScope(&budget);
  // The thread's reference on its frame. The engine holds the frame as its
  // site until it is closed, so whatever the start gave, the frame is closed
  // on every way out; the reference then goes, which destroys the frame.
  const platform::ComPtr<CScriptedFrame> frame(new CScriptedFrame);
  try {
    if (frame->InitializeScriptedFrame(set.scriptfile, InlineText(set)) == 1) {
      frame->RunScript(&user);
    }
  } catch (...) {
    frame->Close();
    throw;
  }
  frame->Close();
}
