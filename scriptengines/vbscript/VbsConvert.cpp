// The language's conversions; see VbsConvert.h.
#include "scriptengines/vbscript/VbsConvert.h"

#include <cmath>
#include <cstdlib>

#include "scriptengines/vbscript/VbsArray.h"
#include "scriptengines/vbscript/VbsRuntimeError.h"

using namespace platform;

const VARIANT& VbsDeref(const VARIANT& value) {
  // Only one level of VT_BYREF|VT_VARIANT is followed. A null pointer leaves the reference variant
  // itself as the result.
  if (value.vt == (VT_BYREF | VT_VARIANT) && value.pvarVal) return *value.pvarVal;
  return value;
}

bool VbsIsWholeType(const VARIANT& value) {
  switch (VbsDeref(value).vt) {
    // Empty counts as whole here but not in VbsIsNumberType below.
    case VT_EMPTY: case VT_BOOL: case VT_UI1: case VT_I2: case VT_I4: return true;
    default: return false;
  }
}

bool VbsIsNumberType(const VARIANT& value) {
  VARTYPE vt = VbsDeref(value).vt;
  return vt == VT_BOOL || vt == VT_UI1 || vt == VT_I2 || vt == VT_I4 || vt == VT_R4 ||
         vt == VT_R8 || vt == VT_I8;
}

namespace {

bool IsSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The caller has checked that t starts with '&' and has at least two units. "&H" means hex and
// "&O" means octal. 99 marks a non-digit, which fails any base. A value must fit in 32 bits and is
// read back as signed, so "&HFFFFFFFF" gives -1.
bool ParseRadix(std::u16string_view t, double* out) {
  int base = (t[1] == 'h' || t[1] == 'H') ? 16 : (t[1] == 'o' || t[1] == 'O') ? 8 : 0;
  if (base == 0 || t.size() < 3) return false;
  uint64_t v = 0;
  for (char16_t c : t.substr(2)) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
          : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
    if (d >= base) return false;
    v = v * base + d;
    if (v > 0xFFFFFFFFu) return false;
  }
  *out = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

}  // namespace

// The grammar is checked here and only the accepted ASCII copy goes to strtod. It allows an
// optional sign, digits, an optional fraction and at least one digit overall, so ".5" and "5."
// pass but "e5" fails. An exponent needs digits, and anything left over rejects the text, as does
// an infinite result such as "1e999".
bool VbsParseNumber(std::u16string_view text, double* out) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.size() >= 2 && text[0] == '&') return ParseRadix(text, out);
  std::string ascii;
  size_t i = 0, digits = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ascii += static_cast<char>(text[i++]);
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++, digits++)
    ascii += static_cast<char>(text[i]);
  if (i < text.size() && text[i] == '.') {
    ascii += text[i++];
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++, digits++)
      ascii += static_cast<char>(text[i]);
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ascii += 'e';
    i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ascii += static_cast<char>(text[i++]);
    size_t expDigits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++, expDigits++)
      ascii += static_cast<char>(text[i]);
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;
  double v = std::strtod(ascii.c_str(), nullptr);
  if (!std::isfinite(v)) return false;
  *out = v;
  return true;
}

VbsValue VbsToNumber(const VARIANT& value) {
  const VARIANT& v = VbsDeref(value);
  switch (v.vt) {
    case VT_EMPTY: return VbsValue::Int(0);
    // True becomes -1, as in the language's Boolean arithmetic.
    case VT_BOOL: return VbsValue::Int(v.boolVal ? -1 : 0);
    case VT_UI1: return VbsValue::Int(v.bVal);
    case VT_I2: return VbsValue::Int(v.iVal);
    case VT_I4: return VbsValue::Int(v.lVal);
    case VT_R4: return VbsValue::Double(v.fltVal);
    case VT_R8: return VbsValue::Double(v.dblVal);
    case VT_I8: return VbsValue::Double(static_cast<double>(v.llVal));
    case VT_BSTR: {
      double d;
      std::u16string_view t = v.bstrVal ? std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))
                                        : std::u16string_view();
      // A string always becomes a Double, even "3"; text that does not parse is a type mismatch.
      if (!VbsParseNumber(t, &d)) VbsThrow(kVbsErrTypeMismatch);
      return VbsValue::Double(d);
    }
    case VT_NULL: VbsThrow(kVbsErrInvalidNull);
    default: VbsThrow(kVbsErrTypeMismatch);
  }
}

double VbsToDouble(const VARIANT& value) {
  VbsValue n = VbsToNumber(value);
  return n.Type() == VT_I4 ? n.Get().lVal : n.Get().dblVal;
}

int32_t VbsToLong(const VARIANT& value) {
  VbsValue n = VbsToNumber(value);
  if (n.Type() == VT_I4) return n.Get().lVal;
  double d = std::nearbyint(n.Get().dblVal);  // the default rounding: half to even
  // The test is written as a negation so that NaN also counts as an overflow. For example, 2.5
  // rounds to 2 and 3.5 to 4.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) VbsThrow(kVbsErrOverflow);
  return static_cast<int32_t>(d);
}

namespace {

// `b` must be lower-case ASCII; only A-Z in `a` is folded.
bool EqualsIgnoringCase(std::u16string_view a, const char* b) {
  size_t i = 0;
  for (; b[i]; i++) {
    if (i >= a.size()) return false;
    char16_t c = a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i];
    if (c != static_cast<char16_t>(b[i])) return false;
  }
  return i == a.size();
}

}  // namespace

bool VbsToBool(const VARIANT& value) {
  const VARIANT& v = VbsDeref(value);
  if (v.vt == VT_BOOL) return v.boolVal != 0;
  if (v.vt == VT_BSTR) {
    std::u16string_view t = v.bstrVal ? std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))
                                      : std::u16string_view();
    // "true" and "false" in any case are accepted. Other strings go through number parsing, so "0"
    // is false and "abc" is a type mismatch.
    if (EqualsIgnoringCase(t, "true")) return true;
    if (EqualsIgnoringCase(t, "false")) return false;
  }
  return VbsToDouble(v) != 0;
}

std::u16string VbsToString(const VARIANT& value) {
  const VARIANT& v = VbsDeref(value);
  switch (v.vt) {
    case VT_EMPTY: return u"";
    case VT_NULL: VbsThrow(kVbsErrInvalidNull);
    case VT_BOOL: return v.boolVal ? u"True" : u"False";
    case VT_BSTR:
      return v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
    case VT_DISPATCH: case VT_UNKNOWN: VbsThrow(kVbsErrTypeMismatch);
    default: break;
  }
  VARIANT text;  // a short-lived number text, not a value of the program
  VariantInit(&text);
  if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) VbsThrow(kVbsErrTypeMismatch);
  std::u16string out;
  // If assign throws, the temporary BSTR is still freed before the exception moves on.
  try {
    out.assign(text.bstrVal ? text.bstrVal : u"", SysStringLen(text.bstrVal));
  } catch (...) {
    VariantClear(&text);
    throw;
  }
  VariantClear(&text);
  return out;
}

std::u16string_view VbsTextOf(const VARIANT& value, std::u16string* storage) {
  const VARIANT& v = VbsDeref(value);
  // A string answers a view of its BSTR without touching `storage`; other values are converted
  // into `storage`.
  if (v.vt == VT_BSTR) {
    return v.bstrVal ? std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))
                     : std::u16string_view();
  }
  *storage = VbsToString(v);
  return *storage;
}

std::u16string VbsTypeName(const VARIANT& value) {
  const VARIANT& v = VbsDeref(value);
  switch (v.vt) {
    case VT_EMPTY: return u"Empty";
    case VT_NULL: return u"Null";
    case VT_UI1: return u"Byte";
    case VT_I2: return u"Integer";
    case VT_I4: return u"Long";
    case VT_R4: return u"Single";
    case VT_R8: return u"Double";
    case VT_BSTR: return u"String";
    case VT_BOOL: return u"Boolean";
    case VT_DISPATCH:
      // A null dispatch is Nothing. Types without a case, such as VT_I8, fall to "Unknown".
      if (!v.pdispVal) return u"Nothing";
      return VbsArray::Of(v) ? u"Variant()" : u"Object";
    default: return u"Unknown";
  }
}
