// VbsArray; see VbsArray.h.
#include "scriptengines/vbscript/VbsArray.h"

#include <cstdint>

using namespace platform;

namespace {

// Private identifier by which the interpreter recognises its own arrays.
constexpr IID kIidVbsArray = {0x6f1d9a52, 0x3c07, 0x4b8e, {0x9a, 0x41, 0x52, 0x0e, 0x7d, 0x13, 0xc4, 0x88}};

// All three rows resolve to the IDispatch base, so a query for kIidVbsArray returns this same
// object, which Of casts back.
constexpr ComInterfaceEntry kInterfaces[] = {
    VbsArray::Row<IDispatch>(IID_IUnknown),
    VbsArray::Row<IDispatch>(IID_IDispatch),
    VbsArray::Row<IDispatch>(kIidVbsArray),
};

// What an array of `count` elements is counted as.
size_t StorageBytes(size_t count) {
  // kMaxCount keeps the multiplication from wrapping: a larger count is counted as SIZE_MAX, never
  // as a small product.
  constexpr size_t kMaxCount = (SIZE_MAX - sizeof(VbsArray)) / sizeof(VbsValue);
  return count > kMaxCount ? SIZE_MAX : count * sizeof(VbsValue) + sizeof(VbsArray);
}

}  // namespace

VbsArray::VbsArray(size_t count) : ComObject(kInterfaces) {
  // counted_ and budget_ are kept so that the destructor gives back exactly what was taken. With a
  // null budget_ nothing is given back.
  counted_ = StorageBytes(count);
  budget_ = VbsTakeMemory(counted_);
}

VbsArray::~VbsArray() {
  if (budget_ != nullptr) budget_->Give(counted_);
}

VbsValue VbsArray::MakeEmpty(size_t count, bool fixed) {
  auto* array = new VbsArray(count);  // counted first: too large throws here
  VbsValue value = VbsValue::Object(array);
  // The budget is charged in the constructor before any element is made.
  array->items.resize(count);
  array->fixed = fixed;
  return value;
}

VbsValue VbsArray::MakeCopy(const VbsArray& from, size_t count) {
  VbsValue value = MakeEmpty(count);
  VbsArray* array = Of(value.Get());
  // Only the shorter length is copied: copying 5 items to a count of 3 keeps items 0 to 2, and a
  // larger count leaves the added elements empty.
  size_t kept = count < from.items.size() ? count : from.items.size();
  for (size_t i = 0; i < kept; i++) array->items[i] = from.items[i];
  return value;
}

VbsValue VbsArray::Make(std::vector<VbsValue> items, bool fixed) {
  // The array is counted by the vector's capacity, which is what the moved storage holds, not by
  // its size.
  auto* array = new VbsArray(items.capacity());
  VbsValue value = VbsValue::Object(array);
  array->items = std::move(items);
  array->fixed = fixed;
  return value;
}

VbsArray* VbsArray::Of(const VARIANT& value) {
  const VARIANT* v = &value;
  // One by-reference VARIANT level is followed.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  if (v->vt != VT_DISPATCH || !v->pdispVal) return nullptr;
  ComPtr<IDispatch> found;
  if (FAILED(v->pdispVal->QueryInterface(kIidVbsArray, found.PutVoid()))) return nullptr;
  // The returned pointer carries no reference of its own and stays valid only while value holds
  // the object.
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
  // An array exposes no named members, so every name is reported unknown and Invoke finds no
  // member.
  for (UINT i = 0; ids && i < count; i++) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT VbsArray::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
