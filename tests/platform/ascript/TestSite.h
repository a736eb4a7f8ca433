// A recording host for the adapter and engine tests: an IActiveScriptSite
// that logs every call and serves one named item "dulp" (by default its own
// TestItem, an IDispatch whose one method "Ping" answers a result the test
// chooses).
#ifndef DULP_TESTS_PLATFORM_ASCRIPT_TESTSITE_H
#define DULP_TESTS_PLATFORM_ASCRIPT_TESTSITE_H
#include <string>
#include <vector>

#include "platform/ascript/ActiveScript.h"

namespace platform {

// An IDispatch whose Release never deletes: the counter only lets a test see how many references
// the host and engine still hold.
class TestItem final : public IDispatch {
 public:
  int32_t refs = 1;  // the test's own
  HRESULT answer = S_OK;
  EXCEPINFO exception = {};  // handed out when answer is DISP_E_EXCEPTION
  int invokes = 0;
  std::u16string text;  // the one text argument of the last call, if it had one

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { *info = nullptr; return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    // Only names[0] is checked, so a request for several names maps just the first; any name but
    // "Ping" fails and leaves ids untouched.
    if (std::u16string(names[0]) != u"Ping") return DISP_E_UNKNOWNNAME;
    ids[0] = 1;
    return S_OK;
  }
  // Every DISPID and flag is accepted: the call always counts, records a lone string argument, and
  // returns answer.
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO* info,
                 UINT*) override {
    ++invokes;
    // A call with no arguments, more than one, or a non-BSTR argument leaves text as an earlier
    // call set it.
    if (params != nullptr && params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR) {
      text = params->rgvarg[0].bstrVal;
    }
    if (answer == DISP_E_EXCEPTION && info != nullptr) *info = exception;
    return answer;
  }
};

// One OnScriptError, copied into owned strings so the test can read it after the callback returns.
struct ReportedError {
  std::u16string source;
  std::u16string description;
  SCODE scode;
  DWORD context;
  ULONG line;
  LONG column;
  std::u16string lineText;
};

// References are counted but the site is never deleted; served can be pointed at another object to
// change what "dulp" hands out, and each vector grows in call order for the test to compare.
class TestSite final : public IActiveScriptSite {
 public:
  int32_t refs = 1;
  TestItem item;
  IDispatch* served = &item;  // what "dulp" is; not owned
  std::vector<SCRIPTSTATE> states;
  std::vector<ReportedError> errors;
  std::vector<std::u16string> itemRequests;
  int enters = 0;
  int leaves = 0;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IActiveScriptSite) {
      *object = static_cast<IActiveScriptSite*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetLCID(LCID*) override { return E_NOTIMPL; }
  // Each request is logged before any check, so refused requests also appear in itemRequests.
  HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unknown, ITypeInfo**) override {
    itemRequests.push_back(name);
    // Only a plain IUnknown request is served; asking for type info as well, or passing no out
    // slot, gives E_INVALIDARG.
    if (mask != SCRIPTINFO_IUNKNOWN || unknown == nullptr) return E_INVALIDARG;
    *unknown = nullptr;
    // The match is case-sensitive, so "DULP" gets TYPE_E_ELEMENTNOTFOUND with *unknown already set
    // to null.
    if (std::u16string(name) != u"dulp") return TYPE_E_ELEMENTNOTFOUND;
    // served's own QueryInterface adds the reference handed to the caller, so with the default
    // TestItem each served request raises item.refs by one.
    return served->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown));
  }
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE state) override {
    states.push_back(state);
    return S_OK;
  }
  HRESULT OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO info;
    // An error whose exception info cannot be read is not recorded, but is still answered S_OK.
    if (FAILED(error->GetExceptionInfo(&info))) return S_OK;
    ReportedError e;
    e.source.assign(info.bstrSource, SysStringLen(info.bstrSource));
    e.description.assign(info.bstrDescription, SysStringLen(info.bstrDescription));
    e.scode = info.scode;
    error->GetSourcePosition(&e.context, &e.line, &e.column);
    BSTR text = nullptr;
    // Without line text, lineText stays empty; text starts null, and SysFreeString accepts null.
    if (SUCCEEDED(error->GetSourceLineText(&text))) e.lineText.assign(text, SysStringLen(text));
    SysFreeString(text);
    // Frees the strings GetExceptionInfo handed over, now that they are copied into e.
    ClearExcepInfo(&info);
    errors.push_back(e);
    return S_OK;
  }
  // Counted separately so a test can check that every enter was matched by a leave.
  HRESULT OnEnterScript() override { ++enters; return S_OK; }
  HRESULT OnLeaveScript() override { ++leaves; return S_OK; }
};

}  // namespace platform

#endif  // DULP_TESTS_PLATFORM_ASCRIPT_TESTSITE_H
