#include "script/ScriptedUser.h"

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "platform/Atomic.h"
#include "platform/ascript/AbortProbe.h"
#include "platform/com/Com.h"
#include "script/CScriptedFrame.h"
#include "testlang/ParseHelpers.h"
#include "vuser/CSession.h"
#include "vuser/UserScript.h"

namespace {

// The run is aborting once AbortRun or the maxtime limit set the flag; the
// engine's check notes when it first saw that.
bool RunIsAborting(void* context, int64_t* /*sinceMs*/) {
  return platform::InterlockedLoad(&static_cast<const CTestSet*>(context)->abortFlag) != 0;
}

// The thread's abort probe for the length of one script.
class AbortProbeScope {
 public:
  explicit AbortProbeScope(const CTestSet& set) {
    platform::SetThreadAbortProbe(&RunIsAborting, const_cast<CTestSet*>(&set));
  }
  ~AbortProbeScope() { platform::SetThreadAbortProbe(nullptr, nullptr); }
  AbortProbeScope(const AbortProbeScope&) = delete;
  AbortProbeScope& operator=(const AbortProbeScope&) = delete;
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

// The thread's reference on its frame: whatever the start gave, the frame
// is closed and released on every way out, which destroys it.
struct FrameScope {
  CScriptedFrame* frame;
  FrameScope() : frame(new CScriptedFrame) { frame->AddRef(); }
  ~FrameScope() {
    frame->Close();
    frame->Release();
  }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
};

// The [script] section's text for an "$inline" script name, else none.
const char* InlineText(const CTestSet& set) {
  if (set.scriptText == nullptr || !StartsWithNoCase(set.scriptfile, "$inline")) return nullptr;
  return DynBufCStr(set.scriptText);
}

// Installs the runner when the library is loaded.
struct ScriptHostInstaller {
  ScriptHostInstaller() { InstallScriptHost(); }
};
const ScriptHostInstaller g_installer;

}  // namespace

// Named on the linker's command line, so that every program that links the
// scripting layer keeps this file and with it the installer above.
extern "C" void DulpScriptHostAnchor() {}

void InstallScriptHost() { SetUserScriptRunner(&RunScriptedUser); }

void RunScriptedUser(CSession& user) {
  const CTestSet& set = *user.testSet;
  ApartmentScope apartment;
  AbortProbeScope probe(set);
  FrameScope held;
  if (held.frame->InitializeScriptedFrame(set.scriptfile, InlineText(set)) == 1) {
    held.frame->RunScript(&user);
  }
}
