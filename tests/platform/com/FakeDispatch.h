// A counted IDispatch for the tests: answers its value property (DISPID 0)
// with a fixed VARIANT, or fails when it has none.
#ifndef DULP_TESTS_PLATFORM_COM_FAKEDISPATCH_H
#define DULP_TESTS_PLATFORM_COM_FAKEDISPATCH_H
#include "platform/com/Com.h"

namespace platform {

// A test-owned IDispatch whose only working member is a property get of DISPID_VALUE; refs_ starts
// at 1 for the test and Release never deletes.
class FakeDispatch final : public IDispatch {
 public:
  FakeDispatch() { VariantInit(&value_); }
  ~FakeDispatch() { VariantClear(&value_); }
  // VariantCopy clears whatever value_ held before copying the new value in.
  void SetValue(const VARIANT& value) { VariantCopy(&value_, &value); }
  int32_t refs() const { return refs_; }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }  // owned by the test
  HRESULT GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override { *info = nullptr; return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    // Fails for any other id, for a call without the property-get flag, and until SetValue has
    // stored a non-empty value.
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || value_.vt == VT_EMPTY) {
      return DISP_E_MEMBERNOTFOUND;
    }
    // The caller gets its own copy and must clear it.
    return VariantCopy(result, &value_);
  }

 private:
  int32_t refs_ = 1;
  VARIANT value_;
};

}  // namespace platform

#endif  // DULP_TESTS_PLATFORM_COM_FAKEDISPATCH_H
