// Test host for the PerlScript engine: a stand-in "dulp" object that records
// every call, a site that serves it and records errors, and RunPerl, which
// drives an engine the way the scripting host does.
#ifndef DULP_TESTS_SCRIPTENGINES_PERLSCRIPT_PERLTESTHOST_H
#define DULP_TESTS_SCRIPTENGINES_PERLSCRIPT_PERLTESTHOST_H
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/ascript/ActiveScript.h"
#include "platform/com/Com.h"

namespace perltest {

using namespace platform;

// The stand-in "dulp": methods Request, Logit, Echo (answers its first
// argument), Give (answers `give`), Fail (answers `failWith`), Sync (runs
// onSync) and Name (answers `name`). Unknown names give DISP_E_UNKNOWNNAME.
class RecordingDulp final : public IDispatch {
 public:
  struct Call {
    std::u16string method;
    WORD flags = 0;
    std::vector<VARIANT> args;  // first argument first; owned copies
  };

  RecordingDulp();
  ~RecordingDulp();
  RecordingDulp(const RecordingDulp&) = delete;
  RecordingDulp& operator=(const RecordingDulp&) = delete;

  int32_t refs = 1;  // the test's own reference
  std::vector<std::u16string> lookups;  // names given to GetIDsOfNames
  std::vector<Call> calls;              // every Invoke but Logit's
  std::vector<std::u16string> logs;     // Logit's texts
  VARIANT give;
  HRESULT failWith = DISP_E_TYPEMISMATCH;
  std::u16string name = u"user";
  std::function<void()> onSync;

  // The calls of one method, in order.
  std::vector<const Call*> CallsOf(std::u16string_view method) const;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT*) override;
};

struct ReportedError {
  std::u16string description;
  std::u16string source;
  SCODE scode = 0;
  ULONG line = 0;
  LONG column = -1;
  std::u16string lineText;
};

// Serves `dulp` under the name "dulp" and records the errors.
class RecordingSite final : public IActiveScriptSite {
 public:
  int32_t refs = 1;
  RecordingDulp dulp;
  std::vector<ReportedError> errors;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
  HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override;
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnScriptError(IActiveScriptError* error) override;
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }
};

// Runs code in a new "PerlScript" engine as the scripting host does (its own
// apartment, the item "dulp" visible and a source, the text from line 0,
// CONNECTED, Close, Release) and answers SetScriptState's result. With
// engineOut, the engine is handed out before the run (for
// InterruptScriptThread from another thread); after the run RunPerl waits
// until the other thread has cleared engineOut before closing it.
HRESULT RunPerl(std::u16string_view code, RecordingSite& site,
                std::atomic<IActiveScript*>* engineOut = nullptr);

// Runs fn on a new thread with the 1 MiB stack of a script-mode user (and
// room for the thread-local storage, as the host gives it), and waits for
// it.
void RunOnUserThread(const std::function<void()>& fn);

// Runs fn with the process's stdout and stderr going to a file, and answers
// what was written there.
std::string CaptureProcessOutput(const std::function<void()>& fn);

// A VARIANT's text for messages and comparisons: "I4:5", "BSTR:abc", ...
std::string Describe(const VARIANT& value);

// UTF-8 for UTF-16 text (test output only).
std::string Narrow(std::u16string_view text);

}  // namespace perltest

#endif  // DULP_TESTS_SCRIPTENGINES_PERLSCRIPT_PERLTESTHOST_H
