// VbsValue; see VbsValue.h.
#include "scriptengines/vbscript/VbsValue.h"

#include <algorithm>

#include "scriptengines/vbscript/VbsMemory.h"
#include "scriptengines/vbscript/VbsRuntimeError.h"

using namespace platform;

namespace {

size_t TextBytesOf(BSTR text) { return VbsTextBytes(SysStringLen(text)); }

}  // namespace

// The text is charged to the budget before VariantCopy duplicates it, so a string is never made
// past the budget. If the copy fails, the charge is given back before the fatal throw.
VbsValue::VbsValue(const VbsValue& other) {
  VariantInit(&v_);
  size_t counted = other.v_.vt == VT_BSTR ? TextBytesOf(other.v_.bstrVal) : 0;
  if (counted != 0) VbsTakeMemory(counted);
  if (FAILED(VariantCopy(&v_, &other.v_))) {
    VbsGiveMemory(counted);
    VbsThrowOutOfMemory();
  }
}

void VbsValue::Clear() {
  if (v_.vt == VT_BSTR) VbsGiveMemory(TextBytesOf(v_.bstrVal));
  VariantClear(&v_);
}

// A null budget counts nothing. When Take refuses, the string is cleared with VariantClear rather
// than Clear, because it was never counted and nothing may be given back.
void VbsValue::CountIncoming() {
  if (v_.vt != VT_BSTR) return;
  platform::ScriptMemoryBudget* budget = VbsMemoryBudget();
  if (budget != nullptr && !budget->Take(TextBytesOf(v_.bstrVal))) {
    VariantClear(&v_);
    VbsThrowOutOfMemory();
  }
}

// The copy is built first and may throw "Out of memory". In that case *this is left as it was.
VbsValue& VbsValue::operator=(const VbsValue& other) {
  if (this != &other) {
    VbsValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The old value is cleared, giving back its count, before other's VARIANT is taken bitwise. other
// is reset to empty so that its destructor gives nothing back a second time.
VbsValue& VbsValue::operator=(VbsValue&& other) noexcept {
  if (this != &other) {
    Clear();
    v_ = other.v_;
    VariantInit(&other.v_);
  }
  return *this;
}

VbsValue VbsValue::Null() {
  VbsValue v;
  v.v_.vt = VT_NULL;
  return v;
}

VbsValue VbsValue::Int(int32_t value) {
  VbsValue v;
  v.v_.vt = VT_I4;
  v.v_.lVal = value;
  return v;
}

VbsValue VbsValue::Short(int16_t value) {
  VbsValue v;
  v.v_.vt = VT_I2;
  v.v_.iVal = value;
  return v;
}

VbsValue VbsValue::Double(double value) {
  VbsValue v;
  v.v_.vt = VT_R8;
  v.v_.dblVal = value;
  return v;
}

VbsValue VbsValue::Bool(bool value) {
  VbsValue v;
  v.v_.vt = VT_BOOL;
  v.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

VbsValue VbsValue::String(std::u16string_view text) {
  char16_t* out;
  VbsValue v = Blank(text.size(), &out);
  std::copy(text.begin(), text.end(), out);
  return v;
}

// The charge comes before the allocation. A length past UINT32_MAX fails as a refused allocation
// would, and the charge is returned before the throw. The units are left for the caller to write.
VbsValue VbsValue::Blank(size_t units, char16_t** text) {
  VbsTakeMemory(VbsTextBytes(units));
  BSTR s = units <= UINT32_MAX ? SysAllocStringLen(nullptr, static_cast<UINT>(units)) : nullptr;
  if (!s) {
    VbsGiveMemory(VbsTextBytes(units));
    VbsThrowOutOfMemory();
  }
  VbsValue v;
  v.v_.vt = VT_BSTR;
  v.v_.bstrVal = s;
  *text = s;
  return v;
}

VbsValue VbsValue::Object(IDispatch* object) {
  VbsValue v;
  v.v_.vt = VT_DISPATCH;
  v.v_.pdispVal = object;
  if (object) object->AddRef();
  return v;
}

// A reference to a VARIANT is copied, and a null pointer gives Empty. Any other reference is
// changed to its base type. A plain value is moved out. The source is always cleared. A failed
// copy is fatal; a failed change is "Type mismatch".
VbsValue VbsValue::Adopt(VARIANT* value) {
  VbsValue v;
  bool copied = true, changed = true;
  if (value->vt == (VT_BYREF | VT_VARIANT)) {
    copied = !value->pvarVal || SUCCEEDED(VariantCopy(&v.v_, value->pvarVal));
  } else if (value->vt & VT_BYREF) {
    changed = SUCCEEDED(VariantChangeType(&v.v_, value, 0, value->vt & VT_TYPEMASK));
  } else {
    v.v_ = *value;
    VariantInit(value);
  }
  VariantClear(value);
  if (!copied || !changed) {
    VariantClear(&v.v_);
    if (!copied) VbsThrowOutOfMemory();
    VbsThrow(kVbsErrTypeMismatch);
  }
  v.CountIncoming();
  return v;
}

std::u16string_view VbsValue::Text() const {
  if (v_.vt != VT_BSTR || !v_.bstrVal) return {};
  return std::u16string_view(v_.bstrVal, SysStringLen(v_.bstrVal));
}
