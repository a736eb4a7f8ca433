/*
 * Converts values between Perl scalars and Automation VARIANTs, and text between Perl's byte or
 * UTF-8 strings and UTF-16. SvToVariant picks a VARIANT type from the scalar's flags and falls
 * back to text through PerlTextToUtf16, which validates with DecodeUtf8 and then either decodes
 * leniently or widens bytes as Latin-1. VariantToSv goes the other way, turning a BSTR into
 * flagged or plain UTF-8 through Utf16ToUtf8 and Utf16ToSv. ArgumentForCall must run on a method
 * argument before SvToVariant, so that the conversion itself meets no tied or overloaded value.
 */
#include "scriptengines/perlscript/PerlValues.h"

#include <cstdint>

#include "scriptengines/perlscript/PerlObjects.h"

using namespace platform;

namespace {

// Decodes one UTF-8 sequence at bytes[pos]; false when it is not valid
// (overlong, surrogate, above U+10FFFF, cut short).
bool DecodeUtf8(const unsigned char* bytes, size_t length, size_t& pos, char32_t& out) {
  // The caller keeps pos below length. The lead byte sets how many continuation bytes follow and
  // the smallest code point that length may encode, so C0 80 decodes to 0, which is below its
  // minimum of 0x80 and is refused as overlong.
  unsigned char lead = bytes[pos];
  int extra;
  char32_t min;
  if (lead < 0x80) { out = lead; ++pos; return true; }
  if ((lead & 0xE0) == 0xC0) { extra = 1; out = lead & 0x1F; min = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { extra = 2; out = lead & 0x0F; min = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { extra = 3; out = lead & 0x07; min = 0x10000; }
  else return false;
  // The sequence needs extra bytes after the lead: a three-byte lead with only two bytes left is
  // cut short. pos is left unmoved on every false return.
  if (length - pos <= static_cast<size_t>(extra)) return false;
  for (int i = 1; i <= extra; ++i) {
    unsigned char c = bytes[pos + i];
    if ((c & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    out = (out << 6) | (c & 0x3F);
  }
  // Leads F5 to F7 pass the mask test above but decode past U+10FFFF and are refused here.
  if (out < min || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) return false;
  pos += extra + 1;
  return true;
}

void AppendUtf16(std::u16string& text, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    // For U+1F600, c becomes 0xF600, which gives the high unit 0xD83D and the low unit 0xDE00.
    text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    text.push_back(static_cast<char16_t>(c));
  }
}

// Perl's UTF-8 may hold code points that UTF-16 cannot (surrogates, values
// above U+10FFFF): they become U+FFFD.
std::u16string FromUtf8Lenient(const unsigned char* bytes, size_t length) {
  std::u16string text;
  // No byte yields more than one UTF-16 unit, because a four-byte sequence gives two units.
  text.reserve(length);
  for (size_t pos = 0; pos < length;) {
    char32_t c;
    if (DecodeUtf8(bytes, length, pos, c)) {
      AppendUtf16(text, c);
    } else {
      // A bad sequence gives one U+FFFD for its lead byte, and the continuation bytes after it are
      // skipped, so a cut-short E2 82 yields a single replacement character.
      text.push_back(u'\uFFFD');
      ++pos;
      while (pos < length && (bytes[pos] & 0xC0) == 0x80) ++pos;
    }
  }
  return text;
}

bool IsValidUtf8(const unsigned char* bytes, size_t length) {
  for (size_t pos = 0; pos < length;) {
    char32_t c;
    if (!DecodeUtf8(bytes, length, pos, c)) return false;
  }
  return true;
}

bool SetBstr(VARIANT* value, const std::u16string& text) {
  BSTR s = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!s) return false;
  value->vt = VT_BSTR;
  value->bstrVal = s;
  return true;
}

void SetNumber(VARIANT* value, double number) {
  value->vt = VT_R8;
  value->dblVal = number;
}

}  // namespace

std::u16string PerlTextToUtf16(const char* bytes, size_t length, bool utf8Flagged) {
  auto* data = reinterpret_cast<const unsigned char*>(bytes);
  // A single invalid sequence makes an unflagged string Latin-1 as a whole. For example, "caf\xE9"
  // fails because E9 begins a three-byte sequence that is cut short.
  if (utf8Flagged || IsValidUtf8(data, length)) return FromUtf8Lenient(data, length);
  std::u16string text;
  text.reserve(length);
  // Each byte becomes the code unit of the same value, so E9 becomes U+00E9.
  for (size_t i = 0; i < length; ++i) text.push_back(data[i]);
  return text;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // A high unit followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone high or low surrogate is written as EF BF BD.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

SV* Utf16ToSv(pTHX_ std::u16string_view text) {
  std::string bytes = Utf16ToUtf8(text);
  bool ascii = true;
  // The UTF-8 flag is set only when some byte is 0x80 or above, so ASCII text stays a plain byte
  // string.
  for (unsigned char c : bytes) {
    if (c >= 0x80) { ascii = false; break; }
  }
  return newSVpvn_flags(bytes.data(), bytes.size(), ascii ? 0 : SVf_UTF8);
}

SV* ArgumentForCall(pTHX_ SV* argument) {
  SV* sv = argument;
  // The mortal copy holds the fetched value, so later reads of it run no FETCH.
  if (SvGMAGICAL(sv)) sv = sv_mortalcopy(sv);  // a tied value: FETCH once
  // A reference that is not a dispatch object is turned into a string here, while Perl code may
  // still run.
  if (SvROK(sv) && !DispatchOf(aTHX_ sv)) {
    STRLEN length;
    const char* bytes = SvPV(sv, length);  // may call an overloaded ""
    // The flag is read after the stringification, so it follows the string that was produced.
    sv = sv_2mortal(newSVpvn_flags(bytes, length, SvUTF8(sv) ? SVf_UTF8 : 0));
  }
  return sv;
}

bool SvToVariant(pTHX_ SV* sv, VARIANT* value) {
  VariantInit(value);
  // undef leaves the VT_EMPTY that VariantInit set.
  if (!SvOK(sv)) return true;
  // Booleans are tested before numbers and strings because they carry those flags as well.
  if (SvIsBOOL(sv)) {
    value->vt = VT_BOOL;
    value->boolVal = SvTRUE_nomg(sv) ? VARIANT_TRUE : VARIANT_FALSE;
    return true;
  }
  if (IDispatch* object = DispatchOf(aTHX_ sv)) {
    // The VARIANT holds its own reference, which the caller must release by clearing it.
    object->AddRef();
    value->vt = VT_DISPATCH;
    value->pdispVal = object;
    return true;
  }
  // A scalar with a string form stays text even when it is also numeric, so "42" becomes VT_BSTR.
  if (!SvROK(sv) && !SvPOK(sv)) {
    // A value that began as a number. Perl sets the public IOK flag only
    // when the integer is exact.
    if (SvIOK(sv)) {
      if (SvIsUV(sv)) {
        UV u = SvUVX(sv);
        // An unsigned value of 3000000000 is above INT32_MAX and becomes VT_R8 3e9.
        if (u <= static_cast<UV>(INT32_MAX)) {
          value->vt = VT_I4;
          value->lVal = static_cast<int32_t>(u);
        } else {
          SetNumber(value, static_cast<double>(u));
        }
      } else {
        IV i = SvIVX(sv);
        if (i >= INT32_MIN && i <= INT32_MAX) {
          value->vt = VT_I4;
          value->lVal = static_cast<int32_t>(i);
        } else {
          SetNumber(value, static_cast<double>(i));
        }
      }
      return true;
    }
    // Only floating values such as 1.5 reach this branch.
    if (SvNOK(sv)) {
      SetNumber(value, SvNVX(sv));
      return true;
    }
  }
  STRLEN length;
  // No magic is called here because ArgumentForCall has already resolved it. A reference that is
  // not a dispatch object also arrives here and becomes its string form.
  const char* bytes = SvPV_nomg(sv, length);
  return SetBstr(value, PerlTextToUtf16(bytes, length, SvUTF8(sv)));
}

SV* VariantToSv(pTHX_ const VARIANT& value) {
  VARTYPE vt = value.vt;
  bool byRef = (vt & VT_BYREF) != 0;
  // With VT_BYREF set, each case reads through the pointer member rather than the value member.
  switch (vt & ~VT_BYREF) {
    case VT_I2: return newSViv(byRef ? *value.piVal : value.iVal);
    case VT_I4: return newSViv(byRef ? *value.plVal : value.lVal);
    case VT_I8: return newSViv(byRef ? *value.pllVal : value.llVal);
    case VT_UI1: return newSViv(byRef ? *value.pbVal : value.bVal);
    case VT_R4: return newSVnv(byRef ? *value.pfltVal : value.fltVal);
    case VT_R8: return newSVnv(byRef ? *value.pdblVal : value.dblVal);
    // The copy gives the caller an SV of its own rather than the shared yes or no value.
    case VT_BOOL: return newSVsv(boolSV((byRef ? *value.pboolVal : value.boolVal) != 0));
    case VT_BSTR: {
      BSTR s = byRef ? *value.pbstrVal : value.bstrVal;
      // A null BSTR reads as empty text.
      return Utf16ToSv(aTHX_ std::u16string_view(s ? s : u"", SysStringLen(s)));
    }
    case VT_DISPATCH: {
      IDispatch* object = byRef ? *value.ppdispVal : value.pdispVal;
      // A null dispatch pointer becomes undef.
      return object ? NewDispatchObject(aTHX_ object) : newSV(0);
    }
    case VT_VARIANT:
      // A by-reference VARIANT is followed one level at a time by recursion.
      if (byRef && value.pvarVal) return VariantToSv(aTHX_ *value.pvarVal);
      return newSV(0);
    default:
      return newSV(0);
  }
}
