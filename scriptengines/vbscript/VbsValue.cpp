// VbsValue; see VbsValue.h.
#include "scriptengines/vbscript/VbsValue.h"

#include "scriptengines/vbscript/VbsRuntimeError.h"

using namespace platform;

VbsValue::VbsValue(const VbsValue& other) {
  VariantInit(&v_);
  if (FAILED(VariantCopy(&v_, &other.v_))) VbsThrow(kVbsErrOutOfMemory);
}

VbsValue& VbsValue::operator=(const VbsValue& other) {
  if (this != &other) {
    VbsValue copy(other);
    *this = std::move(copy);
  }
  return *this;
}

VbsValue& VbsValue::operator=(VbsValue&& other) noexcept {
  if (this != &other) {
    VariantClear(&v_);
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
  VbsValue v;
  BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!s) VbsThrow(kVbsErrOutOfMemory);
  v.v_.vt = VT_BSTR;
  v.v_.bstrVal = s;
  return v;
}

VbsValue VbsValue::Object(IDispatch* object) {
  VbsValue v;
  v.v_.vt = VT_DISPATCH;
  v.v_.pdispVal = object;
  if (object) object->AddRef();
  return v;
}

VbsValue VbsValue::Adopt(VARIANT* value) {
  VbsValue v;
  if (value->vt == (VT_BYREF | VT_VARIANT)) {
    if (value->pvarVal && FAILED(VariantCopy(&v.v_, value->pvarVal))) VbsThrow(kVbsErrOutOfMemory);
  } else if (value->vt & VT_BYREF) {
    if (FAILED(VariantChangeType(&v.v_, value, 0, value->vt & VT_TYPEMASK)))
      VbsThrow(kVbsErrTypeMismatch);
  } else {
    v.v_ = *value;
    VariantInit(value);
    return v;
  }
  VariantClear(value);
  return v;
}

std::u16string_view VbsValue::Text() const {
  if (v_.vt != VT_BSTR || !v_.bstrVal) return {};
  return std::u16string_view(v_.bstrVal, SysStringLen(v_.bstrVal));
}
