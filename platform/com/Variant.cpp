/*
 * Implements the VARIANT helpers: clearing, copying and converting, with conversion to a string
 * the only real change of type. VariantChangeType first flattens references through Dereference
 * into a plain, non-owning copy, then builds either a new BSTR through ToBstr or an owned copy
 * through VariantCopy, and only after that succeeds clears dest, so dest survives a failed
 * conversion. ToBstr formats numbers with snprintf; for an object it calls ObjectToBstr, which
 * reads the DISPID_VALUE property through IDispatch and converts that in turn, with a depth limit.
 * VariantClear and VariantCopy act only on tags IsKnownTag accepts.
 */
#include "platform/com/Variant.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/com/CodePages.h"
#include "platform/com/ComInterfaces.h"
#include "platform/com/ComPtr.h"

namespace platform {

namespace {

bool IsKnownType(VARTYPE type) {
  switch (type) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8:
    case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL: case VT_UNKNOWN:
    case VT_UI1: case VT_I8:
      return true;
    default:
      return false;
  }
}

// By reference, VT_VARIANT and each known type except VT_EMPTY and VT_NULL are accepted; plain
// VT_VARIANT is not.
bool IsKnownTag(VARTYPE vt) {
  if (vt & VT_BYREF) {
    VARTYPE base = vt & ~VT_BYREF;
    return base == VT_VARIANT || (IsKnownType(base) && base != VT_EMPTY && base != VT_NULL);
  }
  return IsKnownType(vt);
}

// The value a VARIANT holds after following its references: a VARIANT whose
// tag has no VT_BYREF, made from the pointed-to value (not owning it).
// false for a null reference or a reference chain that does not end.
bool Dereference(const VARIANT* source, VARIANT* plain) {
  // Each VT_VARIANT|VT_BYREF step uses one round, so a chain longer than eight, or one that points
  // back at itself, ends in false.
  for (int depth = 0; depth < 8; ++depth) {
    if (!(source->vt & VT_BYREF)) {
      *plain = *source;
      return true;
    }
    if (source->byref == nullptr) return false;
    VARTYPE base = source->vt & ~VT_BYREF;
    VARIANT value;
    VariantInit(&value);
    switch (base) {
      case VT_VARIANT: source = source->pvarVal; continue;
      case VT_I2: value.iVal = *source->piVal; break;
      case VT_I4: value.lVal = *source->plVal; break;
      case VT_I8: value.llVal = *source->pllVal; break;
      case VT_UI1: value.bVal = *source->pbVal; break;
      case VT_R4: value.fltVal = *source->pfltVal; break;
      case VT_R8: value.dblVal = *source->pdblVal; break;
      case VT_BOOL: value.boolVal = *source->pboolVal; break;
      case VT_ERROR: value.scode = *source->pscode; break;
      // Strings and interfaces are borrowed from the pointed-to slot, not duplicated or counted.
      case VT_BSTR: value.bstrVal = *source->pbstrVal; break;
      case VT_DISPATCH: value.pdispVal = *source->ppdispVal; break;
      case VT_UNKNOWN: value.punkVal = *source->ppunkVal; break;
      default: return false;
    }
    value.vt = base;
    *plain = value;
    return true;
  }
  return false;
}

BSTR AsciiBstr(const char* text) {
  size_t length = std::strlen(text);
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (result == nullptr) return nullptr;
  // Each byte is widened to one UTF-16 unit, which is right for the ASCII text the callers pass.
  for (size_t i = 0; i < length; ++i) result[i] = static_cast<unsigned char>(text[i]);
  return result;
}

// A double in Automation's form: up to `digits` significant digits, the
// shorter of the plain and the exponent form, no trailing zeros, an
// exponent of at least two digits ("1E+20", "1E-05").
BSTR FormatReal(double value, int digits) {
  // -0.0 == 0 holds, so the assignment makes it +0 and "%G" prints "0" rather than "-0".
  if (value == 0) value = 0;  // no "-0"
  char text[64];
  // With 15 digits, 1e20 prints "1E+20", 0.1 prints "0.1" and 1e-5 prints "1E-05"; %G drops
  // trailing zeros and picks the exponent form when the exponent is below -4 or reaches the digit
  // count.
  std::snprintf(text, sizeof text, "%.*G", digits, value);
  // The locale's decimal point may be more than one byte: convert as UTF-8.
  int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  // units counts the NUL, hence units - 1; a failed count gives an empty string.
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(units > 0 ? units - 1 : 0));
  if (result == nullptr) return nullptr;
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, result, units);
  return result;
}

HRESULT ToBstr(const VARIANT& value, USHORT flags, int depth, BSTR* out);

// An object's value property, converted in turn.
HRESULT ObjectToBstr(IUnknown* object, USHORT flags, int depth, BSTR* out) {
  // depth rises by one per object unwrapped, so values nested five objects deep still convert and
  // a sixth gives DISP_E_TYPEMISMATCH, which also ends an object whose value is itself.
  if (object == nullptr || (flags & VARIANT_NOVALUEPROP) || depth > 4) return DISP_E_TYPEMISMATCH;
  ComPtr<IDispatch> dispatch;
  // A QueryInterface that succeeds yet leaves the slot null is also refused.
  if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.PutVoid())) || dispatch == nullptr) {
    return DISP_E_TYPEMISMATCH;
  }
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result,
                                nullptr, nullptr);
  // The interface is released before the value is converted, since the value may lead to further
  // objects.
  dispatch.Reset();
  if (FAILED(hr)) {
    VariantClear(&result);
    return DISP_E_TYPEMISMATCH;
  }
  VARIANT plain;
  // The property may come back by reference; result still owns what it holds and is cleared after
  // the conversion.
  hr = Dereference(&result, &plain) ? ToBstr(plain, flags, depth + 1, out) : DISP_E_TYPEMISMATCH;
  VariantClear(&result);
  return hr;
}

// Converts a dereferenced value; *out gets a new string.
HRESULT ToBstr(const VARIANT& value, USHORT flags, int depth, BSTR* out) {
  char text[32];
  switch (value.vt) {
    case VT_EMPTY: *out = SysAllocStringLen(nullptr, 0); break;
    // A new copy, so the caller owns *out separately from value.
    case VT_BSTR: *out = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal)); break;
    case VT_I2: std::snprintf(text, sizeof text, "%d", value.iVal); *out = AsciiBstr(text); break;
    case VT_I4: std::snprintf(text, sizeof text, "%d", value.lVal); *out = AsciiBstr(text); break;
    case VT_UI1: std::snprintf(text, sizeof text, "%u", value.bVal); *out = AsciiBstr(text); break;
    case VT_I8:
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value.llVal));
      *out = AsciiBstr(text);
      break;
    case VT_R4: *out = FormatReal(value.fltVal, 7); break;
    case VT_R8: *out = FormatReal(value.dblVal, 15); break;
    case VT_BOOL:
      // Any nonzero boolVal counts as true: -1 or 1 give "True", or "-1" without
      // VARIANT_ALPHABOOL.
      if (flags & VARIANT_ALPHABOOL) {
        *out = AsciiBstr(value.boolVal ? "True" : "False");
      } else {
        *out = AsciiBstr(value.boolVal ? "-1" : "0");
      }
      break;
    case VT_DISPATCH: return ObjectToBstr(value.pdispVal, flags, depth, out);
    case VT_UNKNOWN: return ObjectToBstr(value.punkVal, flags, depth, out);
    default: return DISP_E_TYPEMISMATCH;  // VT_NULL, VT_ERROR
  }
  // Every case that breaks has allocated *out; null there means the allocation failed.
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

void VariantInit(VARIANT* value) {
  if (value == nullptr) return;
  value->vt = VT_EMPTY;
  value->wReserved1 = value->wReserved2 = value->wReserved3 = 0;
  // The widest union members are eight bytes, so this zeroes the whole value.
  value->llVal = 0;
}

HRESULT VariantClear(VARIANT* value) {
  if (value == nullptr) return E_INVALIDARG;
  // An unknown tag leaves the value untouched, owned resources included.
  if (!IsKnownTag(value->vt)) return DISP_E_BADVARTYPE;
  // By-reference tags reach default: what they point to belongs elsewhere and is not freed.
  switch (value->vt) {
    case VT_BSTR: SysFreeString(value->bstrVal); break;
    case VT_DISPATCH: if (value->pdispVal != nullptr) value->pdispVal->Release(); break;
    case VT_UNKNOWN: if (value->punkVal != nullptr) value->punkVal->Release(); break;
    default: break;
  }
  VariantInit(value);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  // Without this check, clearing dest first would free the very string or reference being copied.
  if (dest == source) return S_OK;
  if (!IsKnownTag(source->vt)) return DISP_E_BADVARTYPE;
  // dest is cleared before the copy, so a failed string copy leaves it VT_EMPTY.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  // A by-reference value copies only the pointer, as default does.
  VARIANT copy = *source;
  switch (source->vt) {
    case VT_BSTR:
      // A null BSTR stays null rather than becoming an empty string.
      if (source->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
      }
      break;
    case VT_DISPATCH: if (copy.pdispVal != nullptr) copy.pdispVal->AddRef(); break;
    case VT_UNKNOWN: if (copy.punkVal != nullptr) copy.punkVal->AddRef(); break;
    default: break;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, USHORT flags, VARTYPE vt) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  if (!IsKnownTag(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT plain;
  if (!Dereference(source, &plain)) return DISP_E_TYPEMISMATCH;
  VARIANT converted;
  VariantInit(&converted);
  if (vt == VT_BSTR) {
    BSTR text = nullptr;
    HRESULT hr = ToBstr(plain, flags, 0, &text);
    if (FAILED(hr)) return hr;
    converted.vt = VT_BSTR;
    converted.bstrVal = text;
  } else if (vt == plain.vt) {
    // converted is empty, so VariantCopy clears nothing and gives it its own string or reference.
    HRESULT hr = VariantCopy(&converted, &plain);
    if (FAILED(hr)) return hr;
  } else {
    return DISP_E_TYPEMISMATCH;
  }
  // converted owns its content, so clearing dest, even when dest is source and plain's borrowed
  // pointers go with it, leaves converted valid.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    // dest keeps an unknown tag, so the converted value is freed and dest is left untouched.
    VariantClear(&converted);
    return hr;
  }
  *dest = converted;
  return S_OK;
}

void ClearExcepInfo(EXCEPINFO* info) {
  if (info == nullptr) return;
  SysFreeString(info->bstrSource);
  SysFreeString(info->bstrDescription);
  SysFreeString(info->bstrHelpFile);
  // Zeroing leaves the three string pointers null and scode zero, so the structure reads as empty
  // afterwards.
  std::memset(info, 0, sizeof *info);
}

}  // namespace platform
