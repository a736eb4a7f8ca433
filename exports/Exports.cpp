// The library's 20 entry points, at the top of the layers: the one folder that
// reaches into the parser, the transport and run control; every other folder
// only reaches down. No exception leaves an entry point.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"
#include "engine/SocketStartup.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "platform/Sockets.h"
#include "run/RunControl.h"
#include "script/ScriptedUser.h"
#include "scriptengines/ScriptEngines.h"
#include "testlang/SequenceItem.h"

namespace {

// The version text: the version number (project() in CMakeLists.txt), " date "
// and the build date as the compiler writes it ("Mmm dd yyyy").
constexpr char kCoreVersion[] = DULP_VERSION " date " __DATE__;
static_assert(sizeof(kCoreVersion) == 21, "the version text is 20 characters");

CTestSet* NewTestSet() {
  try {
    return new CTestSet();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool ScriptMode(const CTestSet& set) { return set.scriptfile[0] != '\0'; }

int32_t ParseTestInto(CTestSet* set, const char* name, const char* text) {
  if (name != nullptr) set->SetTestName(name);
  // The parser catches everything itself; its messages reach OutFunc and
  // name the lines by the name given.
  return set->ParseText(name != nullptr ? name : "", text != nullptr ? text : "");
}

}  // namespace

extern "C" {

DULP_EXPORT int32_t AbortRun(CTestSet* set) { return StopRun(set); }

DULP_EXPORT int64_t Calculate3DArrayMemoryAmount(const char* text) {
  return TimingsMemoryOfText(text);
}

DULP_EXPORT int32_t CleanKX(CTestSet* set) { return set->FreeRunData(); }

DULP_EXPORT int32_t CleanupKX(void) {
  CHostInterface::Instance().FreeResultStorage();
  return platform::CleanupSockets();
}

DULP_EXPORT CTestSet* CreateTestSet(int32_t /*unused*/) { return NewTestSet(); }

DULP_EXPORT void FreeTestSet(CTestSet* set) { ReleaseTestSet(set); }

DULP_EXPORT int32_t GetCoreVersion(char* buffer) {
  std::memcpy(buffer, kCoreVersion, sizeof(kCoreVersion));
  return static_cast<int32_t>(sizeof(kCoreVersion) - 1);
}

DULP_EXPORT int32_t GetInfo(CTestSet* set, TestInfo* info) {
  if (set == nullptr || info == nullptr) return 0;
  bool script = ScriptMode(*set);
  info->clients = set->clients;
  info->iterations = script ? -1 : set->requests;
  info->pages = script ? 1 : set->testSeqCount;
  info->nodetails = set->nodetails;
  info->objectiveid = set->objectiveid;
  int32_t count = set->testSeqCount > 0 ? set->testSeqCount : 0;
  const char** names = nullptr;
  try {
    names = CHostInterface::Instance().PageNames(count);
  } catch (const std::bad_alloc&) {
    info->pageNames = nullptr;
    return 0;
  }
  const SequenceItem* item = set->testSeq;
  for (int32_t i = 0; i < count; ++i) {
    names[i] = item != nullptr ? item->text : nullptr;
    if (item != nullptr) item = item->next;
  }
  info->pageNames = names;
  return 1;
}

DULP_EXPORT void* GetResults(CTestSet* set, int32_t index) { return GetRunResults(set, index); }

DULP_EXPORT void GetTestInfo(int32_t value, int32_t* out) { *out = value; }

DULP_EXPORT int32_t InitKX(int32_t /*unused1*/, int32_t /*unused2*/) {
  // A failed start-up is not reported: the first connection will fail.
  InitSockets();
  return 0;
}

DULP_EXPORT int32_t ParseCommandLine(CTestSet* set, int32_t argc, char** argv) {
  return set->ParseCommandLine(argc, argv);
}

DULP_EXPORT int32_t ParseGeneralParam(CTestSet* set, const char* key, const char* value) {
  return set->SetGeneralOption(key, value);
}

DULP_EXPORT int32_t ParseTest(CTestSet* set, const char* name, const char* text) {
  return ParseTestInto(set, name, text);
}

DULP_EXPORT int32_t RunTest(CTestSet* set) {
  // Script mode's host and its engines join the run here, where every layer
  // is in reach: the virtual users then find their script runner, and the
  // runner the engines.
  InstallScriptHost();
  RegisterScriptEngines();
  return RunTestSet(set);
}

DULP_EXPORT int32_t SaveResults(CTestSet* set, void* context, ResultsWriter writer,
                                RunSummary* summary) {
  CHostInterface& host = CHostInterface::Instance();
  host.SetResultsWriter(context, writer, summary);
  // The report copies the project name into the test name even when no
  // writer of the host's own asks for its text.
  set->WriteReport();
  return host.HasHostWriter() ? 1 : 0;
}

DULP_EXPORT int32_t SaveResultsToFile(CTestSet* set, const char* text) {
  return set->SaveResultsToFile(text);
}

DULP_EXPORT void* SetOutFunc(void* context, OutFunc func) {
  CHostInterface::Instance().SetOutFunc(context, func);
  return context;
}

DULP_EXPORT void* SetProgressReporter(void* context, ProgressReporter func) {
  CHostInterface::Instance().SetProgressReporter(context, func);
  return context;
}

DULP_EXPORT int32_t SetProperty(CTestSet* set, const char* text) {
  if (text == nullptr) return 0;
  char* copy = strdup(text);
  if (copy == nullptr) return 0;
  char* equals = std::strchr(copy, '=');
  int32_t result = 0;
  if (equals != nullptr) {
    *equals = '\0';
    result = set->SetGeneralOption(copy, equals + 1);
  }
  std::free(copy);
  return result;
}

}  // extern "C"
