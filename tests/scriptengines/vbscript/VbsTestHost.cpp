// The stand-in host of the VBScript engine tests; see VbsTestHost.h.
#include "VbsTestHost.h"

#include <cstring>

#include "platform/ascript/AbortProbe.h"
#include "platform/ascript/ScriptMemoryBudget.h"

using namespace platform;

namespace {

// Keeps each UTF-16 unit below 0x80 as its byte and turns every other unit, surrogates included,
// into '?', so the recorded texts stay ASCII; u"é1" becomes "?1".
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Folds only ASCII 'A' to 'Z' and copies every other unit as it is; the input must end with a null
// unit.
std::u16string Lower(const char16_t* s) {
  std::u16string out;
  for (; *s; s++) out += (*s >= 'A' && *s <= 'Z') ? *s - 'A' + 'a' : *s;
  return out;
}

// Lowercase names that GetIDsOfNames matches. Position i gives DISPID i + 1, and kNames gives the
// spelling for the call record at the same position, so the two tables must keep the same order.
const char16_t* const kMethods[] = {u"request", u"response", u"setparam", u"isaborting",
                                    u"getopt", u"logit", u"addrequest", u"setrequestopt",
                                    u"addparam", u"resetrequest"};
const char* const kNames[] = {"Request", "Response", "SetParam", "IsAborting", "GetOpt",
                              "Logit", "AddRequest", "SetRequestOpt", "AddParam", "ResetRequest"};

// What AddRequest charges to the thread's script memory budget, as the real
// object charges a page copy.
constexpr size_t kPageCopyBytes = 1024;

// Counts references but never deletes itself. It lives inside StandInSite on RunVbs's stack, and
// refs starts at 1 for that owner, so refs - 1 is the number of references the engine has not
// given back.
class StandInDulp final : public IDispatch {
 public:
  int32_t refs = 1;
  // Texts passed to Logit, in call order.
  std::vector<std::string> log;
  // One record per Invoke that passed the flag and DISPID checks, appended before the argument
  // count and type checks, so refused calls are recorded too.
  std::vector<std::string> calls;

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
  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  // Accepts one name only, with no named arguments, and matches it without regard to case, so
  // "LOGIT" gets DISPID 6. An unknown name gets DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!(iid == IID_NULL) || count != 1) return E_INVALIDARG;
    for (DISPID i = 0; i < 10; i++) {
      if (Lower(names[0]) == kMethods[i]) {
        ids[0] = i + 1;
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }

  // The real object's rules: Request and SetParam take any value as text
  // and follow references; the other string methods want VT_BSTR exactly.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT*) override {
    // A call must include DISPATCH_METHOD. A bare property get is refused, while
    // METHOD|PROPERTYGET is a call whose value is used and is marked "+get" below.
    if (!(flags & DISPATCH_METHOD)) return E_INVALIDARG;
    if (id < 1 || id > 10) return E_FAIL;
    std::string call = kNames[id - 1];
    call += "(";
    std::vector<std::string> texts;
    // IDispatch holds arguments last-first, so counting i down from cArgs - 1 records them in
    // source order, and only the first one (i + 1 == cArgs) gets no comma. For AddRequest("page",
    // "/a:b"), rgvarg[1] is "page" and the record is "AddRequest(val:page,val:/a:b)".
    for (UINT i = params->cArgs; i-- > 0;) {
      const VARIANT& a = params->rgvarg[i];
      VARIANT text;
      VariantInit(&text);
      // A value that cannot become text is recorded as "?". texts keeps one entry per argument in
      // source order, so texts[0] is the first argument.
      if (SUCCEEDED(VariantChangeType(&text, &a, VARIANT_ALPHABOOL, VT_BSTR))) {
        texts.push_back(Narrow(text.bstrVal ? std::u16string(text.bstrVal) : u""));
        VariantClear(&text);
      } else {
        texts.push_back("?");
      }
      call += (i + 1 == params->cArgs ? "" : ",");
      call += ((a.vt & VT_BYREF) ? "ref:" : "val:") + texts.back();
    }
    call += (flags & DISPATCH_PROPERTYGET) ? ")+get" : ")";
    calls.push_back(call);
    // Exact argument count per DISPID. Entries of 0 or -1 skip the exact check: SetParam (DISPID
    // 3) takes two or three, and Response and IsAborting take any number. Logit "a", "b" has n = 2
    // against 1 and gets DISP_E_BADPARAMCOUNT.
    static const int kCounts[] = {1, -1, 0, -1, 1, 1, 2, 2, 3, 1};
    UINT n = params->cArgs;
    if (id == 3 && (n < 2 || n > 3)) return DISP_E_BADPARAMCOUNT;
    if (kCounts[id - 1] > 0 && n != static_cast<UINT>(kCounts[id - 1])) return DISP_E_BADPARAMCOUNT;
    // DISPIDs 5 to 10 want vt to be exactly VT_BSTR. A variable passed by reference (VT_BSTR |
    // VT_BYREF) or a number is a type mismatch, although the call is already recorded.
    bool stringsOnly = id >= 5;
    for (UINT i = 0; stringsOnly && i < n; i++)
      if (params->rgvarg[i].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    switch (id) {
      case 2: SetText(result, u"<html>ok</html>"); break;
      case 4: SetInt(result, 0); break;
      case 5:
        // Any other option name leaves result as the caller gave it.
        if (texts[0] == "clients") SetText(result, u"50");
        break;
      case 6: log.push_back(texts[0]); break;
      case 7:
        // Charged only when a budget is installed for the thread. Nothing is given back, so
        // repeated AddRequest calls use the budget up.
        if (ScriptMemoryBudget* budget = ThreadScriptMemoryBudget()) {
          if (!budget->Take(kPageCopyBytes)) return E_OUTOFMEMORY;
        }
        SetInt(result, 1);
        break;
      // ResetRequest answers S_OK with no value.
      case 10: break;
      // Request, SetParam, SetRequestOpt and AddParam answer 1 as VT_I4.
      default: SetInt(result, 1); break;
    }
    return S_OK;
  }

 private:
  // Does nothing when the caller passes no result VARIANT. Otherwise the allocated BSTR goes to
  // the caller.
  static void SetText(VARIANT* result, const char16_t* text) {
    if (!result) return;
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(text);
  }
  static void SetInt(VARIANT* result, int32_t v) {
    if (!result) return;
    result->vt = VT_I4;
    result->lVal = v;
  }
};

// Site handed to the engine. It counts references like the dulp object, never deletes itself, and
// owns the dulp object and the error texts that RunVbs reads after the engine is gone.
class StandInSite final : public IActiveScriptSite {
 public:
  int32_t refs = 1;
  StandInDulp dulp;
  std::vector<std::string> errors;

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
  // Serves only "dulp", in any case, and only when an IUnknown is asked for. The type-info pointer
  // is cleared first in every case. The returned pointer is AddRef'd by QueryInterface, so the
  // engine owes one Release for it.
  HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
    if (info) *info = nullptr;
    if (Lower(name) != u"dulp" || !(mask & SCRIPTINFO_IUNKNOWN) || !item)
      return TYPE_E_ELEMENTNOTFOUND;
    return dulp.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(item));
  }
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  // Each report becomes "(line,column): description", with the position the error gives. In the
  // tests these are zero-based: "Dim a\nDim a" reports (1,4). ClearExcepInfo frees the exception
  // strings.
  HRESULT OnScriptError(IActiveScriptError* error) override {
    EXCEPINFO info{};
    error->GetExceptionInfo(&info);
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    error->GetSourcePosition(&context, &line, &column);
    errors.push_back("(" + std::to_string(line) + "," + std::to_string(column) + "): " +
                     Narrow(info.bstrDescription ? std::u16string(info.bstrDescription) : u""));
    ClearExcepInfo(&info);
    return S_OK;
  }
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }
};

// Puts glue only between parts, so {"a","b"} with "|" gives "a|b" and an empty vector gives "".
std::string Joined(const std::vector<std::string>& parts, const char* glue) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) out += (i ? glue : "") + parts[i];
  return out;
}

// Sets the abort start to ten grace periods before now, so when the engine asks, the abort has
// already lasted longer than kAbortGraceMs.
bool AbortingLongAgo(void*, int64_t* sinceMs) {
  *sinceMs = AbortClockMs() - 10 * kAbortGraceMs;
  return true;
}

}  // namespace

VbsOutcome RunVbs(const std::u16string& code, bool aborting) {
  VbsOutcome out;
  // Initialised per run and matched by the CoUninitialize below on every path.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Installed before the engine is created, so every abort check during the run sees it.
  if (aborting) SetThreadAbortProbe(AbortingLongAgo, nullptr);
  CLSID clsid;
  IActiveScript* engine = nullptr;
  IActiveScriptParse* parser = nullptr;
  // The site and its dulp object live on this stack. The engine is released before they go out of
  // scope, and their records are read only after that.
  StandInSite site;
  // The chain stops at the first failure. engine or parser may stay null, and each is released
  // only when set.
  if (SUCCEEDED(CLSIDFromProgID(u"VBScript", &clsid)) &&
      SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                 reinterpret_cast<void**>(&engine))) &&
      SUCCEEDED(engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parser)))) {
    engine->SetScriptSite(&site);
    parser->InitNew();
    // SCRIPTITEM_ISVISIBLE lets the script name "dulp". Its pointer comes from GetItemInfo on the
    // site set just above.
    engine->AddNamedItem(u"dulp", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISSOURCE);
    // MsgBox writes to the stand-in's Logit, as the host hands it.
    IActiveScriptOutput* output = nullptr;
    if (SUCCEEDED(engine->QueryInterface(IID_IActiveScriptOutput, reinterpret_cast<void**>(&output)))) {
      output->SetOutputMethod(u"dulp", u"Logit");
      output->Release();
    }
    // Parse results are ignored. Syntax and run-time errors reach the host only through
    // OnScriptError.
    parser->ParseScriptText(code.c_str(), u"dulp", nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    // Connecting runs the parsed text. Close then ends the engine's use of the site and the named
    // item before the final Releases.
    engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    engine->Close();
  } else {
    out.errors = "engine not created";
  }
  if (parser) parser->Release();
  if (engine) engine->Release();
  // Cleared on every path, so a later run on this thread is not seen as aborting.
  SetThreadAbortProbe(nullptr, nullptr);
  CoUninitialize();
  out.log = Joined(site.dulp.log, "|");
  out.calls = Joined(site.dulp.calls, " ");
  // The creation failure message takes the place of any site reports.
  if (out.errors.empty()) out.errors = Joined(site.errors, " ");
  // Takes away the host's own starting reference, so 0 means the engine released every reference
  // it took.
  out.dulpRefsLeft = site.dulp.refs - 1;
  return out;
}
