/*
 * Tests the VARIANT helpers. VariantCopy duplicates strings and adds a reference to dispatch
 * objects, while by-reference variants are copied as bare pointers and never freed. Unknown type
 * tags are refused and leave both variants as they were. VariantChangeType to VT_BSTR formats
 * values the way Automation does, follows references, works in place and asks a dispatch object
 * for its value unless told not to. FakeDispatch exposes its reference count, so the tests can
 * check that every reference taken is given back.
 */
#include "platform/com/Variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "FakeDispatch.h"

namespace platform {
namespace {

// Builds the text from SysStringLen rather than stopping at a terminator.
std::u16string Text(BSTR s) { return std::u16string(s, SysStringLen(s)); }

// VariantInit first so the union and reserved fields hold defined values before the tag is set.
VARIANT MakeI4(int32_t v) { VARIANT x; VariantInit(&x); x.vt = VT_I4; x.lVal = v; return x; }
VARIANT MakeR8(double v) { VARIANT x; VariantInit(&x); x.vt = VT_R8; x.dblVal = v; return x; }
VARIANT MakeBstr(const char16_t* s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = SysAllocString(s);
  return x;
}

TEST(Variant, CopyDuplicatesStringsAndCountsObjects) {
  VARIANT source = MakeBstr(u"text");
  VARIANT copy = MakeI4(7);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  EXPECT_EQ(Text(copy.bstrVal), u"text");
  EXPECT_EQ(VariantClear(&source), S_OK);
  EXPECT_EQ(source.vt, VT_EMPTY);
  EXPECT_EQ(Text(copy.bstrVal), u"text");  // still its own
  VariantClear(&copy);

  FakeDispatch object;
  VARIANT held;
  VariantInit(&held);
  held.vt = VT_DISPATCH;
  held.pdispVal = &object;
  // FakeDispatch starts at one reference, as the final check of 1 shows; this AddRef is the one
  // held owns, the copy adds a third, and clearing both variants returns two.
  object.AddRef();
  VARIANT second;
  VariantInit(&second);
  ASSERT_EQ(VariantCopy(&second, &held), S_OK);
  EXPECT_EQ(object.refs(), 3);
  VariantClear(&held);
  VariantClear(&second);
  EXPECT_EQ(object.refs(), 1);
}

TEST(Variant, ReferencesAreCopiedAsPointersAndNotFreed) {
  BSTR owned = SysAllocString(u"owned");
  VARIANT ref;
  VariantInit(&ref);
  // By reference, pbstrVal points at the caller's BSTR, so neither the copy nor VariantClear may
  // free owned.
  ref.vt = VT_BSTR | VT_BYREF;
  ref.pbstrVal = &owned;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
  EXPECT_EQ(copy.pbstrVal, &owned);
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(VariantClear(&ref), S_OK);
  EXPECT_EQ(Text(owned), u"owned");
  SysFreeString(owned);
}

TEST(Variant, UnknownTagsAreRefused) {
  VARIANT odd;
  VariantInit(&odd);
  // A tag outside the known types: VariantClear refuses it and leaves vt alone, and VariantCopy
  // leaves the destination untouched.
  odd.vt = 0x0FFE;
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(odd.vt, 0x0FFE);
  VARIANT dest = MakeI4(1);
  EXPECT_EQ(VariantCopy(&dest, &odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(dest.vt, VT_I4);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

struct ToBstrCase {
  const char* what;
  VARIANT value;
  USHORT flags;
  HRESULT hr;
  std::u16string text;
};

VARIANT Typed(VARTYPE vt) { VARIANT x; VariantInit(&x); x.vt = vt; return x; }

TEST(Variant, ChangeTypeToBstrFormatsAsAutomation) {
  VARIANT i2 = Typed(VT_I2); i2.iVal = -5;
  VARIANT ui1 = Typed(VT_UI1); ui1.bVal = 255;
  VARIANT i8 = Typed(VT_I8); i8.llVal = -9000000000LL;
  VARIANT r4 = Typed(VT_R4); r4.fltVal = 0.1f;
  VARIANT yes = Typed(VT_BOOL); yes.boolVal = VARIANT_TRUE;
  VARIANT no = Typed(VT_BOOL); no.boolVal = VARIANT_FALSE;
  VARIANT error = Typed(VT_ERROR); error.scode = DISP_E_PARAMNOTFOUND;
  // VT_EMPTY becomes an empty string, while VT_NULL and VT_ERROR are refused. Doubles keep 15
  // significant digits, so 123456789012345678 prints as 1.23456789012346E+17, and exponents get at
  // least two digits (1E-05). Minus zero prints as 0, and booleans print as -1 and 0 unless
  // VARIANT_ALPHABOOL is set.
  const ToBstrCase cases[] = {
      {"empty", Typed(VT_EMPTY), 0, S_OK, u""},
      {"null", Typed(VT_NULL), 0, DISP_E_TYPEMISMATCH, u""},
      {"error", error, 0, DISP_E_TYPEMISMATCH, u""},
      {"i2", i2, 0, S_OK, u"-5"},
      {"i4 min", MakeI4(INT32_MIN), 0, S_OK, u"-2147483648"},
      {"ui1", ui1, 0, S_OK, u"255"},
      {"i8", i8, 0, S_OK, u"-9000000000"},
      {"r8 tenth", MakeR8(0.1), 0, S_OK, u"0.1"},
      {"r8 half", MakeR8(1.5), 0, S_OK, u"1.5"},
      {"r8 integral", MakeR8(100), 0, S_OK, u"100"},
      {"r8 third", MakeR8(1.0 / 3), 0, S_OK, u"0.333333333333333"},
      {"r8 15 digits", MakeR8(123456789012345.0), 0, S_OK, u"123456789012345"},
      {"r8 rounded", MakeR8(123456789012345678.0), 0, S_OK, u"1.23456789012346E+17"},
      {"r8 large", MakeR8(1e20), 0, S_OK, u"1E+20"},
      {"r8 small", MakeR8(1e-5), 0, S_OK, u"1E-05"},
      {"r8 minus zero", MakeR8(-0.0), 0, S_OK, u"0"},
      {"r8 negative", MakeR8(-2.25), 0, S_OK, u"-2.25"},
      {"r4", r4, 0, S_OK, u"0.1"},
      {"bool true", yes, 0, S_OK, u"-1"},
      {"bool false", no, 0, S_OK, u"0"},
      {"bool true alpha", yes, VARIANT_ALPHABOOL, S_OK, u"True"},
      {"bool false alpha", no, VARIANT_ALPHABOOL, S_OK, u"False"},
  };
  for (const ToBstrCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting each case from VT_I4 42 lets the failure branch show that a refused conversion
    // leaves the destination unchanged.
    VARIANT out = MakeI4(42);
    ASSERT_EQ(VariantChangeType(&out, &c.value, c.flags, VT_BSTR), c.hr);
    if (c.hr == S_OK) {
      ASSERT_EQ(out.vt, VT_BSTR);
      ASSERT_NE(out.bstrVal, nullptr);  // an empty text is a real string
      EXPECT_EQ(Text(out.bstrVal), c.text);
    } else {
      EXPECT_EQ(out.vt, VT_I4);  // left as it was
      EXPECT_EQ(out.lVal, 42);
    }
    VariantClear(&out);
  }
}

TEST(Variant, ChangeTypeFollowsReferences) {
  int32_t number = 5;
  VARIANT byRefI4 = Typed(VT_I4 | VT_BYREF);
  byRefI4.plVal = &number;
  BSTR text = SysAllocString(u"page");
  VARIANT byRefBstr = Typed(VT_BSTR | VT_BYREF);
  byRefBstr.pbstrVal = &text;
  VARIANT viaVariant = Typed(VT_VARIANT | VT_BYREF);
  // Two levels of reference: a VT_VARIANT reference to a variant that itself refers to a BSTR,
  // which the conversion follows down to the string.
  viaVariant.pvarVal = &byRefBstr;
  VARIANT nullRef = Typed(VT_I4 | VT_BYREF);
  nullRef.plVal = nullptr;

  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeType(&out, &byRefI4, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(out.bstrVal), u"5");
  ASSERT_EQ(VariantChangeType(&out, &viaVariant, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(out.bstrVal), u"page");
  EXPECT_NE(out.bstrVal, text);  // a copy: the referenced string stays the owner's
  // A by-reference variant whose pointer is null is refused rather than dereferenced.
  EXPECT_EQ(VariantChangeType(&out, &nullRef, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  VariantClear(&out);
  SysFreeString(text);
}

TEST(Variant, ChangeTypeInPlaceAndOtherTargets) {
  VARIANT v = MakeI4(-12);
  // Source and destination are the same variant, so the conversion has to read the number before
  // it overwrites the variant.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(v.bstrVal), u"-12");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);  // string to string
  EXPECT_EQ(Text(v.bstrVal), u"-12");
  // A string is not parsed back into a number, even "-12"; the variant keeps its BSTR.
  EXPECT_EQ(VariantChangeType(&v, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(v.vt, VT_BSTR);
  VariantClear(&v);
  VARIANT r = MakeR8(2.5);
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeType(&out, &r, 0, VT_R8), S_OK);  // same type: a copy
  EXPECT_EQ(out.dblVal, 2.5);
}

TEST(Variant, ChangeTypeAsksAnObjectForItsValue) {
  FakeDispatch object;
  VARIANT item = Typed(VT_DISPATCH);
  item.pdispVal = &object;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &item, 0, VT_BSTR), DISP_E_TYPEMISMATCH);  // no value
  object.SetValue(MakeR8(0.5));
  ASSERT_EQ(VariantChangeType(&out, &item, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(out.bstrVal), u"0.5");
  // VARIANT_NOVALUEPROP stops the conversion from asking the object, even though it now has a
  // value.
  EXPECT_EQ(VariantChangeType(&out, &item, VARIANT_NOVALUEPROP, VT_BSTR), DISP_E_TYPEMISMATCH);
  VARIANT none = Typed(VT_DISPATCH);
  none.pdispVal = nullptr;
  EXPECT_EQ(VariantChangeType(&out, &none, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  VariantClear(&out);
  EXPECT_EQ(object.refs(), 1);  // every reference the conversion took is given back
}

// ClearExcepInfo frees both strings and zeroes every field; a null pointer is accepted and does
// nothing.
TEST(Variant, ClearExcepInfoFreesAndZeroes) {
  EXCEPINFO info = {};
  info.bstrSource = SysAllocString(u"source");
  info.bstrDescription = SysAllocString(u"description");
  info.scode = E_FAIL;
  ClearExcepInfo(&info);
  EXPECT_EQ(info.bstrSource, nullptr);
  EXPECT_EQ(info.bstrDescription, nullptr);
  EXPECT_EQ(info.scode, 0);
  ClearExcepInfo(nullptr);
}

}  // namespace
}  // namespace platform
