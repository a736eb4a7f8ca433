// VbsArray; see VbsArray.h.
#include "scriptengines/vbscript/VbsArray.h"

using namespace platform;

namespace {

// Private identifier by which the interpreter recognises its own arrays.
constexpr IID kIidVbsArray = {0x6f1d9a52, 0x3c07, 0x4b8e, {0x9a, 0x41, 0x52, 0x0e, 0x7d, 0x13, 0xc4, 0x88}};

constexpr ComInterfaceEntry kInterfaces[] = {
    VbsArray::Row<IDispatch>(IID_IUnknown),
    VbsArray::Row<IDispatch>(IID_IDispatch),
    VbsArray::Row<IDispatch>(kIidVbsArray),
};

}  // namespace

VbsArray::VbsArray() : ComObject(kInterfaces) {}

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
  ComPtr<IDispatch> found;
  if (FAILED(v->pdispVal->QueryInterface(kIidVbsArray, found.PutVoid()))) return nullptr;
  return static_cast<VbsArray*>(found.Get());  // the value still holds its own reference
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
