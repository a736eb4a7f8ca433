// The library's 20 entry points. This file is the one place where the engine
// reaches up into the parser, the transport and run control; every other
// folder only reaches down. No exception leaves an entry point.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"
#include "engine/Messages.h"
#include "engine/SocketStartup.h"
#include "include/dulpcore.h"
#include "net/CConnectionRegistry.h"
#include "platform/Atomic.h"
#include "platform/Sockets.h"
#include "testlang/SequenceItem.h"

namespace {

// The version text: the version number, " date " and the build date as the
// compiler writes it ("Mmm dd yyyy").
constexpr char kCoreVersion[] = "3.0 date " __DATE__;
static_assert(sizeof(kCoreVersion) == 21, "the version text is 20 characters");

void NotImplemented(const char* name) { PrintMessage("Not implemented yet: %s!\n", name); }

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
  // The parser catches everything itself; its messages reach OutFunc.
  return set->ParseText("", text != nullptr ? text : "");
}

}  // namespace

extern "C" {

DULP_EXPORT int32_t AbortRun(CTestSet* set) {
  int32_t before = platform::InterlockedExchange(&set->abortFlag, 1);
  CloseAllConnections();
  return before;
}

DULP_EXPORT int64_t Calculate3DArrayMemoryAmount(const char* text) {
  CTestSet* set = NewTestSet();
  if (set == nullptr) return -1;
  ParseTestInto(set, "test", text);
  // The bytes the timings of a run of this test would take: pages (times 4
  // in 32 bits, unsigned) times requests times clients, in 64 bits. The
  // product wraps in 64 bits rather than overflowing.
  const uint32_t rowBytes = static_cast<uint32_t>(set->testSeqCount) * 4u;
  const uint64_t product = static_cast<uint64_t>(rowBytes) *
                           static_cast<uint64_t>(static_cast<int64_t>(set->requests)) *
                           static_cast<uint64_t>(static_cast<int64_t>(set->clients));
  const int64_t amount = static_cast<int64_t>(product);
  delete set;
  return amount;
}

DULP_EXPORT int32_t CleanKX(CTestSet* set) { return set->FreeRunData(); }

DULP_EXPORT int32_t CleanupKX(void) {
  CHostInterface::Instance().FreeResultStorage();
  return platform::CleanupSockets();
}

DULP_EXPORT CTestSet* CreateTestSet(int32_t /*unused*/) { return NewTestSet(); }

DULP_EXPORT void FreeTestSet(CTestSet* set) { delete set; }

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

DULP_EXPORT void* GetResults(CTestSet* /*set*/, int32_t /*index*/) {
  NotImplemented("GetResults");
  return nullptr;
}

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
  return set->SetOption(key, value);
}

DULP_EXPORT int32_t ParseTest(CTestSet* set, const char* name, const char* text) {
  return ParseTestInto(set, name, text);
}

DULP_EXPORT int32_t RunTest(CTestSet* set) {
  set->abortFlag = 0;
  set->pagesDone = 0;
  set->requestsIssued = 0;
  NotImplemented("RunTest");
  return 0;
}

DULP_EXPORT int32_t SaveResults(CTestSet* /*set*/, void* context, ResultsWriter writer,
                                RunSummary* summary) {
  CHostInterface& host = CHostInterface::Instance();
  host.SetResultsWriter(context, writer, summary);
  // Without a writer of the host's own no report is asked for.
  if (!host.HasHostWriter()) return 1;
  NotImplemented("SaveResults");
  return 0;
}

DULP_EXPORT int32_t SaveResultsToFile(CTestSet* set, const char* /*text*/) {
  // No report directory: no results file is wanted.
  if (set->reportdir[0] == '\0') return 1;
  NotImplemented("SaveResultsToFile");
  return 0;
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
    result = set->SetOption(copy, equals + 1);
  }
  std::free(copy);
  return result;
}

}  // extern "C"
