// A stand-in for the "dulp" object: an IDispatch that records every call
// (name looked up, dispatch identifier, flags, arguments in script order) and
// answers by method:
//   Echo(x)  gives x back;
//   Give()   gives the VARIANT the test set in `give`;
//   Fail()   fails with `failure` (and `exception` for DISP_E_EXCEPTION);
//   Note(s)  records s in `notes`;
//   Child()  gives a second stand-in object;
//   Wait()   calls `onWait` (set by the test).
// Other names are unknown (DISP_E_UNKNOWNNAME).
#ifndef DULP_TESTS_SCRIPTENGINES_JSCRIPT_STANDINDULP_H
#define DULP_TESTS_SCRIPTENGINES_JSCRIPT_STANDINDULP_H
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Com.h"

namespace platform {

class StandInDulp final : public IDispatch {
 public:
  struct Call {
    std::u16string name;
    DISPID id;
    WORD flags;
    bool wantsResult;
    std::vector<VARIANT> args;  // in script order, owned
  };

  StandInDulp() { VariantInit(&give); }
  ~StandInDulp() {
    VariantClear(&give);
    for (Call& call : calls) {
      for (VARIANT& v : call.args) VariantClear(&v);
    }
    ClearExcepInfo(&exception);
  }

  int32_t refs = 1;  // the test's own
  std::vector<std::u16string> lookups;
  std::vector<Call> calls;
  std::vector<std::u16string> notes;
  VARIANT give;
  HRESULT failure = DISP_E_TYPEMISMATCH;
  EXCEPINFO exception = {};
  std::function<void()> onWait;
  std::unique_ptr<StandInDulp> child;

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

  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!(iid == IID_NULL) || count != 1) return E_INVALIDARG;
    lookups.push_back(names[0]);
    static const char16_t* const kMethods[] = {u"Echo", u"Give", u"Fail", u"Note", u"Child",
                                               u"Wait"};
    for (DISPID i = 0; i < 6; ++i) {
      if (std::u16string(names[0]) == kMethods[i]) {
        ids[0] = i + 1;
        return S_OK;
      }
    }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }

  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT*) override {
    Call call{lookups.empty() ? u"" : lookups.back(), id, flags, result != nullptr, {}};
    for (UINT i = params->cArgs; i-- > 0;) {
      VARIANT copy;
      VariantInit(&copy);
      VariantCopy(&copy, &params->rgvarg[i]);
      call.args.push_back(copy);
    }
    calls.push_back(std::move(call));
    const std::vector<VARIANT>& args = calls.back().args;
    switch (id) {
      case 1:
        if (args.empty()) return DISP_E_BADPARAMCOUNT;
        return result != nullptr ? VariantCopy(result, &args[0]) : S_OK;
      case 2: return result != nullptr ? VariantCopy(result, &give) : S_OK;
      case 3:
        if (failure == DISP_E_EXCEPTION && info != nullptr) {
          *info = exception;
          exception = {};
        }
        return failure;
      case 4:
        if (args.size() == 1 && args[0].vt == VT_BSTR) {
          notes.emplace_back(args[0].bstrVal, SysStringLen(args[0].bstrVal));
        }
        return S_OK;
      case 5:
        if (!child) child = std::make_unique<StandInDulp>();
        if (result != nullptr) {
          result->vt = VT_DISPATCH;
          result->pdispVal = child.get();
          child->AddRef();
        }
        return S_OK;
      case 6:
        if (onWait) onWait();
        return S_OK;
      default: return DISP_E_MEMBERNOTFOUND;
    }
  }
};

}  // namespace platform

#endif  // DULP_TESTS_SCRIPTENGINES_JSCRIPT_STANDINDULP_H
