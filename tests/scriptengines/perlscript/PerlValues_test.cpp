// Values between Perl and the "dulp" object, both ways, through a real
// engine and the recording stand-in.
#include <gtest/gtest.h>

#include "PerlTestHost.h"

namespace perltest {
namespace {

// expected is Describe's text; the marker "BSTR:ARRAY" asks for a prefix match instead.
struct ToVariantCase {
  const char16_t* expression;
  const char* expected;
};

// Each expression is passed to Echo; the stand-in records what arrived.
TEST(PerlValues, PerlValuesArriveAsAutomationValues) {
  const ToVariantCase cases[] = {
      {u"'abc'", "BSTR:abc"},
      {u"''", "BSTR:"},
      {u"5", "I4:5"},
      {u"-7", "I4:-7"},
      {u"2147483647", "I4:2147483647"},
      {u"2**31 + 0", "R8:2147483648"},   // an IV beyond 32 bits
      {u"-2147483649", "R8:-2147483649"},
      {u"1.5", "R8:1.5"},
      {u"10/4", "R8:2.5"},
      {u"undef", "EMPTY"},
      {u"!!1", "BOOL:true"},
      {u"!!0", "BOOL:false"},
      {u"do { my $s = '5'; my $n = $s + 0; $s }", "BSTR:5"},  // a string used as a number
      {u"do { my $n = 5; my $s = \"$n\"; $n }", "I4:5"},      // a number used as a string
      {u"'a' . \"\\0\" . 'b'", "BSTR:a\\u0000b"},              // inner NUL kept
      {u"\"\\xe9t\\xe9\"", "BSTR:\\u00E9t\\u00E9"},           // Latin-1 bytes
      {u"\"\\xc3\\xa9\"", "BSTR:\\u00E9"},                     // UTF-8 bytes
      {u"\"\\x{263A}\"", "BSTR:\\u263A"},                      // a wide character
      {u"\"\\x{1F600}\"", "BSTR:\\uD83D\\uDE00"},              // beyond the BMP
      {u"[1, 2]", "BSTR:ARRAY"},                               // a plain reference: its text
      {u"$dulp", "DISPATCH"},
  };
  // Each case gets a fresh site and engine, so records from one case don't mix with another's.
  for (const ToVariantCase& c : cases) {
    RecordingSite site;
    std::u16string code = u"$dulp->Echo(";
    code += c.expression;
    code += u");";
    RunPerl(code, site);
    ASSERT_TRUE(site.errors.empty()) << Narrow(code) << ": " << Narrow(site.errors[0].description);
    auto echoes = site.dulp.CallsOf(u"Echo");
    ASSERT_EQ(echoes.size(), 1u) << Narrow(code);
    ASSERT_EQ(echoes[0]->args.size(), 1u);
    std::string got = Describe(echoes[0]->args[0]);
    // A reference's text ends in its address, which changes from run to run, so only
    // "BSTR:ARRAY(0x" is compared.
    if (std::string(c.expected) == "BSTR:ARRAY") {
      EXPECT_EQ(got.rfind("BSTR:ARRAY(0x", 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.expected) << Narrow(code);
    }
  }
}

TEST(PerlValues, ArgumentsKeepTheirOrderAndTiedValuesAreFetched) {
  RecordingSite site;
  // FETCH adds one to the tied counter each time it runs; the second Echo reads that counter
  // through the tied object.
  RunPerl(uR"(
    package Counter; sub TIESCALAR { my $n = 0; bless \$n } sub FETCH { ${$_[0]}++; 'fetched' }
    package Text; use overload '""' => sub { 'overloaded' };
    package main;
    tie my $tied, 'Counter';
    $dulp->Echo(1, 'two', 3.25, $tied, bless({}, 'Text'));
    $dulp->Echo(tied($tied) ? ${tied $tied} : -1);
  )", site);
  ASSERT_TRUE(site.errors.empty()) << Narrow(site.errors[0].description);
  auto echoes = site.dulp.CallsOf(u"Echo");
  ASSERT_EQ(echoes.size(), 2u);
  std::vector<std::string> got;
  for (const VARIANT& v : echoes[0]->args) got.push_back(Describe(v));
  // "fetched" shows the tied value was read through FETCH, and "overloaded" shows the object was
  // passed as its stringified text.
  EXPECT_EQ(got, (std::vector<std::string>{"I4:1", "BSTR:two", "R8:3.25", "BSTR:fetched",
                                           "BSTR:overloaded"}));
  EXPECT_EQ(Describe(echoes[1]->args[0]), "I4:1");  // FETCH ran once
}

struct FromVariantCase {
  const char* name;
  VARIANT value;
  // What Echo receives back: the value itself, then the script's view of it.
  const char* echoed;
  const char* view;
};

// Each helper builds a VARIANT from VariantInit; Str allocates a BSTR owned by the case.
VARIANT I4(int32_t v) { VARIANT x; VariantInit(&x); x.vt = VT_I4; x.lVal = v; return x; }
VARIANT R8(double v) { VARIANT x; VariantInit(&x); x.vt = VT_R8; x.dblVal = v; return x; }
VARIANT Bool(bool v) { VARIANT x; VariantInit(&x); x.vt = VT_BOOL; x.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; return x; }
VARIANT Empty() { VARIANT x; VariantInit(&x); return x; }
VARIANT Null() { VARIANT x; VariantInit(&x); x.vt = VT_NULL; return x; }
VARIANT Str(const char16_t* s) { VARIANT x; VariantInit(&x); x.vt = VT_BSTR; x.bstrVal = SysAllocString(s); return x; }

// Give answers the value; the script echoes it back and tells how it sees it:
// defined or not, its length, and whether Perl flags it UTF-8.
TEST(PerlValues, AnswersBecomePerlValues) {
  // view counts characters of Perl's text: I4 -42 reads as "-42", 3; R8 0.25 as "0.25", 4; true as
  // "1"; false as "", 0; the surrogate pair as a single character.
  FromVariantCase cases[] = {
      {"ascii string", Str(u"abc"), "BSTR:abc", "BSTR:def 3 bytes"},
      {"non-ASCII string", Str(u"h\u00e9llo\u263A"), "BSTR:h\\u00E9llo\\u263A", "BSTR:def 6 utf8"},
      {"surrogate pair", Str(u"\U0001F600"), "BSTR:\\uD83D\\uDE00", "BSTR:def 1 utf8"},
      {"I4", I4(-42), "I4:-42", "BSTR:def 3 bytes"},
      {"R8", R8(0.25), "R8:0.25", "BSTR:def 4 bytes"},
      {"true", Bool(true), "BOOL:true", "BSTR:def 1 bytes"},
      {"false", Bool(false), "BOOL:false", "BSTR:def 0 bytes"},
      {"empty", Empty(), "EMPTY", "BSTR:undef"},
      {"null", Null(), "EMPTY", "BSTR:undef"},
  };
  for (FromVariantCase& c : cases) {
    RecordingSite site;
    // The case's value is copied into give and then cleared, so each BSTR is freed once: the
    // case's here and give's in RecordingDulp's destructor.
    VariantCopy(&site.dulp.give, &c.value);
    VariantClear(&c.value);
    RunPerl(uR"(
      my $v = $dulp->Give();
      $dulp->Echo($v);
      $dulp->Echo(defined $v ? 'def ' . length($v) . (utf8::is_utf8($v) ? ' utf8' : ' bytes') : 'undef');
    )", site);
    ASSERT_TRUE(site.errors.empty()) << c.name << ": " << Narrow(site.errors[0].description);
    auto echoes = site.dulp.CallsOf(u"Echo");
    ASSERT_EQ(echoes.size(), 2u) << c.name;
    EXPECT_EQ(Describe(echoes[0]->args[0]), c.echoed) << c.name;
    EXPECT_EQ(Describe(echoes[1]->args[0]), c.view) << c.name;
  }
}

TEST(PerlValues, ReturnedObjectsAreCallableAndGiveTheirReferencesBack) {
  RecordingSite site;
  site.dulp.give.vt = VT_DISPATCH;
  site.dulp.give.pdispVal = &site.dulp;
  // Taken by hand for the reference give holds; VariantClear below gives it back.
  site.dulp.AddRef();  // the VARIANT's reference
  RunPerl(uR"(
    my $other = $dulp->Give();
    our $kept = $other;
    $other->Echo(ref $other);
  )", site);
  ASSERT_TRUE(site.errors.empty()) << Narrow(site.errors[0].description);
  auto echoes = site.dulp.CallsOf(u"Echo");
  ASSERT_EQ(echoes.size(), 1u);
  EXPECT_EQ(Describe(echoes[0]->args[0]), "BSTR:PerlScript::Object");
  VariantClear(&site.dulp.give);
  // Only the test's own reference is left: the engine has released every reference it took,
  // including the ones held by $other and $kept.
  EXPECT_EQ(site.dulp.refs, 1);  // only the test's own is left
}

// Drives the engine by hand, without RunPerl: no named item, STARTED instead of CONNECTED, and
// texts parsed as expressions with a result.
TEST(PerlValues, AnExpressionTextAnswersItsValue) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  RecordingSite site;
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"PerlScript", &clsid), S_OK);
  IActiveScript* engine = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                             reinterpret_cast<void**>(&engine)),
            S_OK);
  IActiveScriptParse* parser = nullptr;
  ASSERT_EQ(engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&parser)), S_OK);
  engine->SetScriptSite(&site);
  parser->InitNew();
  ASSERT_EQ(engine->SetScriptState(SCRIPTSTATE_STARTED), S_OK);
  VARIANT result;
  // With SCRIPTTEXT_ISEXPRESSION the expression's value is returned in result: 20 + 22 gives
  // I4:42.
  ASSERT_EQ(parser->ParseScriptText(u"our $x = 20; $x + 22", nullptr, nullptr, nullptr, 0, 0,
                                    SCRIPTTEXT_ISEXPRESSION, &result, nullptr),
            S_OK);
  EXPECT_EQ(Describe(result), "I4:42");
  // A second text sees the first one's globals.
  ASSERT_EQ(parser->ParseScriptText(u"\"x=$x\"", nullptr, nullptr, nullptr, 0, 0,
                                    SCRIPTTEXT_ISEXPRESSION, &result, nullptr),
            S_OK);
  EXPECT_EQ(Describe(result), "BSTR:x=20");
  // Frees the BSTR the second expression returned.
  VariantClear(&result);
  engine->Close();
  parser->Release();
  engine->Release();
  // Closing and releasing the engine must have given back every reference to the site that the
  // engine took.
  EXPECT_EQ(site.refs, 1);
  CoUninitialize();
}

}  // namespace
}  // namespace perltest
