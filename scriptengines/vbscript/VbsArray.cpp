// VbsArray; see VbsArray.h.
#include "scriptengines/vbscript/VbsArray.h"

using namespace platform;

namespace {

// Private identifier by which the interpreter recognises its own arrays.
constexpr IID kIidVbsArray = {0x6f1d9a52, 0x3c07, 0x4b8e, {0x9a, 0x41, 0x52, 0x0e, 0x7d, 0x13, 0xc4, 0x88}};

}  // namespace

VbsValue VbsArray::Make(std::vector<VbsValue> items, bool fixed) {
  auto* array = new VbsArray();
  array->items = std::move(items);
  array->fixed = fixed;
  return VbsValue::Object(array);
}

VbsArray* VbsArray::Of(const VARIANT& value) {
  const VARIANT* v = &value;
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt != VT_DISPATCH || !v->pdispVal) return nullptr;
  void* found = nullptr;
  if (FAILED(v->pdispVal->QueryInterface(kIidVbsArray, &found))) return nullptr;
  auto* array = static_cast<VbsArray*>(found);
  array->Release();  // the value still holds its own reference
  return array;
}

HRESULT VbsArray::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kIidVbsArray) {
    *object = this;
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG VbsArray::AddRef() { return static_cast<ULONG>(++refCount_); }

ULONG VbsArray::Release() {
  int32_t count = --refCount_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT VbsArray::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}

HRESULT VbsArray::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT VbsArray::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  for (UINT i = 0; ids && i < count; i++) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT VbsArray::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
