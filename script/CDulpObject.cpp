/*
 * Connects a script engine to a virtual user's script calls through COM, with Invoke doing the
 * work. The constructor loads the class's type information, which GetTypeInfo and GetIDsOfNames
 * later serve; IProvideMultipleClassInfo loads it again on each request. Invoke first checks the
 * thread's stop stage, then the interface id, flags and dispid. It hands the call to Dispatch,
 * which checks the argument count and types against kRules, converts the arguments to ANSI text,
 * calls the matching script call and wraps its answer in the result VARIANT. The connection-point
 * methods hand out this same object and a fixed cookie.
 */
#include "script/CDulpObject.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/Messages.h"
#include "platform/DebugOut.h"
#include "platform/ascript/AbortProbe.h"
#include "script/CDulpTypeLib.h"
#include "script/DulpScripting.h"

using namespace platform;
using namespace dulpscripting;

namespace {

void Trace(const char* text) { platform::OutputDebugString(text); }

// A VARIANT that gives back what it holds when it goes out of scope.
struct HeldVariant {
  VARIANT value;
  // VariantInit runs before any use, so the destructor's VariantClear is valid even when the copy
  // or the type change fails and leaves the VARIANT untouched.
  HeldVariant() { VariantInit(&value); }
  ~HeldVariant() { VariantClear(&value); }
  // A copy would clear the same VARIANT twice.
  HeldVariant(const HeldVariant&) = delete;
  HeldVariant& operator=(const HeldVariant&) = delete;
};

// A string argument as the script calls take it: ANSI bytes up to the
// first NUL character, or none for a null string.
struct TextArg {
  std::string bytes;
  bool isNull = true;
  // A null BSTR gives nullptr here, while an empty BSTR gives "", so the script calls can tell the
  // two apart.
  const char* Get() const { return isNull ? nullptr : bytes.c_str(); }
};

// UTF-16 up to its first NUL into the ANSI code page.
HRESULT ToAnsi(BSTR text, TextArg* out) {
  out->isNull = text == nullptr;
  out->bytes.clear();
  if (text == nullptr) return S_OK;
  // With length -1 the conversion stops at the first NUL and counts it: for L"ab", size is 3, the
  // buffer gets 'a', 'b', NUL, and the pop_back leaves two bytes.
  const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return E_INVALIDARG;
  out->bytes.resize(static_cast<size_t>(size));
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, out->bytes.data(), size, nullptr, nullptr) !=
      size) {
    return E_INVALIDARG;
  }
  out->bytes.pop_back();  // the NUL the conversion wrote
  return S_OK;
}

// An argument of any type as a text: a copy, changed to a string unless it
// is one (which follows a reference), then converted.
HRESULT AnyToText(const VARIANT& arg, TextArg* out) {
  HeldVariant copy;
  HRESULT hr = VariantCopy(&copy.value, &arg);
  if (FAILED(hr)) return hr;
  if (copy.value.vt == VT_BSTR) return ToAnsi(copy.value.bstrVal, out);
  HeldVariant text;
  // The changed value goes into a second HeldVariant, so both the copy and the text are cleared on
  // every return.
  hr = VariantChangeType(&text.value, &copy.value, 0, VT_BSTR);
  if (FAILED(hr)) return hr;
  return ToAnsi(text.value.bstrVal, out);
}

void SetLong(VARIANT* result, int32_t value) {
  // A null result means the caller wants no value, and nothing is written.
  if (result == nullptr) return;
  result->vt = VT_I4;
  result->lVal = value;
}

// A byte text up to its first NUL as a new string result.
HRESULT SetText(VARIANT* result, const char* text) {
  if (result == nullptr) return S_OK;
  // units counts the terminating NUL, so the u16string holds it and SysAllocString stops there.
  const int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, nullptr, 0);
  if (units <= 0) return E_INVALIDARG;
  std::u16string wide(static_cast<size_t>(units), u'\0');
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, wide.data(), units) != units) {
    return E_INVALIDARG;
  }
  BSTR value = SysAllocString(wide.c_str());
  if (value == nullptr) return E_OUTOFMEMORY;
  result->vt = VT_BSTR;
  result->bstrVal = value;
  return S_OK;
}

// What each method accepts: a count (not examined when `counted` is false)
// and whether every argument must be a string as it is (VT_BSTR exactly).
struct CallRule {
  bool counted;
  UINT minArgs;
  UINT maxArgs;
  bool stringsOnly;
};
// Dispatch indexes this by id - kFirstDispid, so the rows must follow the dispid order. A row left
// out of the initializer is all false and zero, which means no count check.
constexpr CallRule kRules[kMethodCount] = {
    {true, 1, 1, false},   // Request
    {false, 0, 0, false},  // Response
    {true, 2, 3, false},   // SetParam
    {false, 0, 0, false},  // IsAborting
    {true, 1, 1, true},    // GetOpt
    {true, 1, 1, true},    // Logit
    {true, 2, 2, true},    // AddRequest
    {true, 2, 2, true},    // SetRequestOpt
    {true, 3, 3, true},    // AddParam
    {true, 1, 1, true},    // ResetRequest
};

// The identifiers QueryInterface answers, in the order it compares them,
// with the names its trace gives them.
constexpr ComInterfaceEntry kInterfaces[] = {
    CDulpObject::Row<IDispatch>(IID_IUnknown, "IUnknown\n"),
    CDulpObject::Row<IDispatch>(IID_IDispatch, "IDispatch\n"),
    CDulpObject::Row<IDispatch>(IID_IDulpCore, "IDulpCore\n"),
    CDulpObject::Row<IProvideMultipleClassInfo>(IID_IProvideMultipleClassInfo,
                                                "IProvideMultipleClassInfo\n"),
    CDulpObject::Row<IConnectionPointContainer>(IID_IConnectionPointContainer,
                                                "IConnectionPointContainer\n"),
    CDulpObject::Row<IConnectionPoint>(IID_IConnectionPoint, "IConnectionPoint\n"),
};

}  // namespace

// ComObject answers QueryInterface from kInterfaces. A failed type load is only traced, and later
// calls that need the type info fall back to their missing-info answers.
CDulpObject::CDulpObject(CSession* virtualUser)
    : ComObject(kInterfaces), virtualUser_(virtualUser) {
  Trace("CDulpObject\n");
  if (FAILED(LoadTypeInfo(typeInfo_.Put(), CLSID_dulpObject, 0))) {
    Trace("Error: Can't load type info in CDulpObject.");
  }
}

CDulpObject::~CDulpObject() {
  typeInfo_.Reset();
  Trace("~CDulpObject\n");
}

HRESULT CDulpObject::LoadTypeInfo(ITypeInfo** info, REFGUID type, LCID lcid) {
  Trace("CDulpObject::LoadTypeInfo\n");
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  ComPtr<ITypeLib> lib;
  // This tries the registered library, version 2.0, first; only when that fails does it fall back
  // to the module's own file.
  HRESULT hr = LoadRegTypeLib(LIBID_dulpScripting, 2, 0, lcid, lib.Put());
  if (FAILED(hr)) {
    CDulpTypeLib::RegisterOnce();
    std::u16string path;
    const std::string file = CDulpTypeLib::ModulePath();
    // The module path is widened to UTF-16. A failed conversion leaves the path empty, which the
    // next step turns into TYPE_E_CANTLOADLIBRARY.
    const int units = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, file.c_str(), -1, nullptr, 0);
    if (units > 0) {
      path.resize(static_cast<size_t>(units));
      if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, file.c_str(), -1, path.data(), units) !=
          units) {
        path.clear();
      }
    }
    hr = path.empty() ? TYPE_E_CANTLOADLIBRARY : platform::LoadTypeLib(path.c_str(), lib.Put());
    if (FAILED(hr)) {
      PrintMessage("\nFailed to load dulp type library!\n");
      return hr;
    }
  }
  ComPtr<ITypeInfo> found;
  hr = lib->GetTypeInfoOfGuid(type, found.Put());
  // The library reference is dropped here, and Detach hands the one reference of the found info to
  // the caller.
  lib.Reset();
  if (FAILED(hr)) return hr;
  *info = found.Detach();
  return S_OK;
}

// --- IUnknown ---

void CDulpObject::OnQueryInterface(const ComInterfaceEntry* row) {
  Trace("CDulpObject::QueryInterface->");
  // The interface names already end in a newline, so each trace line is completed either way.
  Trace(row != nullptr ? row->name : "Unsupported Interface\n");
}

void CDulpObject::OnAddRef() { Trace("CDulpObject::AddRef\n"); }

void CDulpObject::OnRelease(int32_t countBefore) {
  Trace("CDulpObject::Release\n");
  char line[16];
  std::snprintf(line, sizeof line, "%d\n", countBefore);
  Trace(line);
}

// --- IDispatch ---

HRESULT CDulpObject::GetTypeInfoCount(UINT* count) {
  Trace("CDulpObject::GetTypeInfoCount\n");
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CDulpObject::GetTypeInfo(UINT /*index*/, LCID /*lcid*/, ITypeInfo** info) {
  Trace("CDulpObject::GetTypeInfo\n");
  if (info == nullptr) return E_POINTER;
  // The one loaded info is answered whatever the index or locale.
  typeInfo_.CopyTo(info);
  return typeInfo_ != nullptr ? S_OK : TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CDulpObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID /*lcid*/,
                                   DISPID* ids) {
  Trace("CDulpObject::GetIDsOfNames\n");
  // IDispatch requires IID_NULL here; any other value is refused before names are looked up.
  if (!(iid == IID_NULL)) return E_INVALIDARG;
  if (typeInfo_ == nullptr) {
    // Without type information no name is known.
    if (ids != nullptr) {
      for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    }
    return DISP_E_UNKNOWNNAME;
  }
  return typeInfo_->GetIDsOfNames(names, count, ids);
}

HRESULT CDulpObject::Invoke(DISPID id, REFIID iid, LCID /*lcid*/, WORD flags,
                            DISPPARAMS* params, VARIANT* result, EXCEPINFO* /*excepInfo*/,
                            UINT* /*argError*/) {
  Trace("CDulpObject::Invoke\n");
  // The stop of the run comes before anything a call does: within the grace
  // a request is not made, and after it every call stops the script.
  const StopStage stage = ThreadStopStage();
  // The stopping check comes before any argument check, so a malformed call in a stopped run still
  // answers SCRIPT_E_RUNSTOPPED.
  if (stage == StopStage::kStopping) return SCRIPT_E_RUNSTOPPED;
  if (!(iid == IID_NULL) || (flags & DISPATCH_METHOD) == 0) return E_INVALIDARG;
  // This range check keeps the kRules index in Dispatch within the table.
  if (id < kFirstDispid || id > kLastDispid) return E_FAIL;
  // Within the grace, Request answers 0 before its arguments are even looked at.
  if (stage == StopStage::kGrace && id == DISPID_Request) {
    SetLong(result, 0);
    return S_OK;
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A null parameter block is handled as a call with no arguments.
  if (params == nullptr) params = &none;
  if (params->cArgs != 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  // The script calls run the virtual user's requests: nothing they throw
  // may cross into the script engine.
  try {
    return Dispatch(id, *params, result);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CDulpObject::Dispatch(DISPID id, const DISPPARAMS& params, VARIANT* result) {
  // For count 3, arg(0) is rgvarg[2] and arg(2) is rgvarg[0].
  const CallRule& rule = kRules[id - kFirstDispid];
  const UINT count = params.cArgs;
  // The parameter block holds the last argument first.
  auto arg = [&params, count](UINT i) -> const VARIANT& { return params.rgvarg[count - 1 - i]; };
  if (rule.counted) {
    if (count < rule.minArgs || count > rule.maxArgs) return DISP_E_BADPARAMCOUNT;
    if (rule.stringsOnly) {
      for (UINT i = 0; i < count; ++i) {
        // Only a plain VT_BSTR passes; a string held by reference is refused here.
        if (arg(i).vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
      }
    }
  }
  // Three slots are enough because no rule's maxArgs exceeds 3. Uncounted methods convert nothing,
  // so their slots stay null.
  TextArg text[3];
  // GetOpt reads its UTF-16 name directly and gets no ANSI copy.
  if (rule.counted && id != DISPID_GetOpt) {
    for (UINT i = 0; i < count; ++i) {
      // Methods that are not strings-only take any type through AnyToText, so Request(5) asks for
      // the page "5".
      HRESULT hr = rule.stringsOnly ? ToAnsi(arg(i).bstrVal, &text[i]) : AnyToText(arg(i), &text[i]);
      if (FAILED(hr)) return hr;
    }
  }
  switch (id) {
    case DISPID_Request:
      SetLong(result, Request(text[0].Get()));
      return S_OK;
    case DISPID_Response:
      return SetText(result, Response());
    case DISPID_SetParam:
      // With two arguments the value stays null, which SetParam takes as removing the override.
      SetLong(result, SetParam(text[0].Get(), text[1].Get(), count == 3 ? text[2].Get() : nullptr));
      return S_OK;
    case DISPID_IsAborting:
      SetLong(result, IsAborting());
      return S_OK;
    case DISPID_GetOpt: {
      char value[kOptionTextSize];
      // A name with no value answers S_OK without setting result.
      if (GetOpt(arg(0).bstrVal, value) == 0) return S_OK;
      return SetText(result, value);
    }
    case DISPID_Logit:
      Logit(text[0].Get());
      return S_OK;
    case DISPID_AddRequest:
      SetLong(result, AddRequest(text[0].Get(), text[1].Get()));
      return S_OK;
    case DISPID_SetRequestOpt:
      SetLong(result, SetRequestOpt(text[0].Get(), text[1].Get()));
      return S_OK;
    case DISPID_AddParam:
      SetLong(result, AddParam(text[0].Get(), text[1].Get(), text[2].Get()));
      return S_OK;
    case DISPID_ResetRequest:
      ResetRequest(text[0].Get());
      return S_OK;
    default:
      return E_FAIL;
  }
}

// --- IProvideMultipleClassInfo ---

HRESULT CDulpObject::GetClassInfo(ITypeInfo** info) {
  Trace("CDulpObject::GetClassInfo\n");
  // This loads a fresh copy on each call rather than handing out typeInfo_.
  return LoadTypeInfo(info, CLSID_dulpObject, 0);
}

HRESULT CDulpObject::GetGUID(DWORD kind, GUID* guid) {
  Trace("CDulpObject::GetGUID\n");
  if (guid == nullptr) return E_POINTER;
  // Only the default source dispatch interface is known, and it is IDulpCore.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
  *guid = IID_IDulpCore;
  return S_OK;
}

HRESULT CDulpObject::GetMultiTypeInfoCount(ULONG* count) {
  Trace("CDulpObject::GetMultiTypeInfoCount\n");
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CDulpObject::GetInfoOfIndex(ULONG index, DWORD flags, ITypeInfo** classInfo,
                                    DWORD* typeInfoFlags, ULONG* reservedDispids, IID* primary,
                                    IID* source) {
  Trace("CDulpObject::GetInfoOfIndex\n");
  if (index != 0) return E_INVALIDARG;
  // Every pointer the flags need is checked before any is written, so an E_POINTER answer leaves
  // all outputs untouched.
  if (((flags & MULTICLASSINFO_GETTYPEINFO) != 0 && classInfo == nullptr) ||
      ((flags & MULTICLASSINFO_GETNUMRESERVEDDISPIDS) != 0 &&
       (typeInfoFlags == nullptr || reservedDispids == nullptr)) ||
      ((flags & MULTICLASSINFO_GETIIDPRIMARY) != 0 && primary == nullptr) ||
      ((flags & MULTICLASSINFO_GETIIDSOURCE) != 0 && source == nullptr)) {
    return E_POINTER;
  }
  if ((flags & MULTICLASSINFO_GETTYPEINFO) != 0) {
    // The call still answers S_OK when the load fails.
    LoadTypeInfo(classInfo, CLSID_dulpObject, 0);  // a failure leaves it null
  }
  if ((flags & MULTICLASSINFO_GETNUMRESERVEDDISPIDS) != 0) {
    *typeInfoFlags = 0;
    *reservedDispids = 0;
  }
  if ((flags & MULTICLASSINFO_GETIIDPRIMARY) != 0) *primary = IID_IDulpCore;
  if ((flags & MULTICLASSINFO_GETIIDSOURCE) != 0) *source = IID_IDulpCore;
  return S_OK;
}

// --- IConnectionPointContainer ---

HRESULT CDulpObject::EnumConnectionPoints(IEnumConnectionPoints** /*points*/) {
  Trace("CDulpObject::EnumConnectionPoints\n");
  return E_NOTIMPL;
}

HRESULT CDulpObject::FindConnectionPoint(REFIID /*iid*/, IConnectionPoint** point) {
  Trace("CDulpObject::FindConnectionPoint\n");
  if (point == nullptr) return E_POINTER;
  *point = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

// --- IConnectionPoint ---

HRESULT CDulpObject::GetConnectionInterface(IID* iid) {
  Trace("CDulpObject::GetConnectionInterface\n");
  if (iid == nullptr) return E_POINTER;
  *iid = IID_IDulpCore;  // the source interface GetGUID names
  return S_OK;
}

HRESULT CDulpObject::GetConnectionPointContainer(IConnectionPointContainer** container) {
  Trace("CDulpObject::GetConnectionPointContainer\n");
  if (container == nullptr) return E_POINTER;
  *container = static_cast<IConnectionPointContainer*>(this);
  AddRef();
  return S_OK;
}

HRESULT CDulpObject::Advise(IUnknown* sink, DWORD* cookie) {
  Trace("CDulpObject::Advise\n");
  // The sink is neither stored nor AddRef'd, and every Advise gets cookie 1.
  if (sink == nullptr || cookie == nullptr) return E_POINTER;
  *cookie = 1;
  return S_OK;
}

HRESULT CDulpObject::Unadvise(DWORD cookie) {
  Trace("CDulpObject::Unadvise\n");
  // Only cookie 1, the one Advise hands out, is accepted.
  return cookie == 1 ? S_OK : CONNECT_E_NOCONNECTION;
}

HRESULT CDulpObject::EnumConnections(IEnumConnections** /*connections*/) {
  Trace("CDulpObject::EnumConnections\n");
  return E_NOTIMPL;
}
