/*
 * Runs JScript through JsHarness, which wires up a recording test object named dulp and a site
 * that collects reported errors and state changes. The tests check that member calls are looked up
 * by name before Invoke, and how values convert in both directions between script and automation.
 * They also cover object results, evaluating an expression on a running engine, error reports with
 * their line, and caught failures. Further tests check stopping an endless script after the abort
 * grace or at once on an interrupt, and that each engine keeps its globals apart. Reference counts
 * on the test objects are checked to be back to 1 after Close.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "JsHarness.h"
#include "platform/ascript/AbortProbe.h"
#include "platform/ascript/CActiveScriptBase.h"
#include "tests/TimeBounds.h"

namespace platform {
namespace {

// Builds the string from the BSTR's stored length, so a null BSTR gives an empty string.
std::u16string Text(BSTR s) { return std::u16string(s != nullptr ? s : u"", SysStringLen(s)); }

// Note resolves to id 4 and Echo to id 1. Each call carries both the method and property-get flags
// and asks for a result, even Note's, whose value the script drops.
TEST(JScript, MemberCallsLookUpThenInvoke) {
  JsHarness js;
  ASSERT_EQ(js.Run(u"dulp.Note('a'); var r = dulp.Echo(1, 2);"), S_OK);
  EXPECT_EQ(js.dulp.lookups, (std::vector<std::u16string>{u"Note", u"Echo"}));
  ASSERT_EQ(js.dulp.calls.size(), 2u);
  EXPECT_EQ(js.dulp.calls[0].id, 4);
  EXPECT_EQ(js.dulp.calls[1].id, 1);
  for (const auto& call : js.dulp.calls) {
    EXPECT_EQ(call.flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    EXPECT_TRUE(call.wantsResult);
  }
  ASSERT_EQ(js.dulp.calls[1].args.size(), 2u);  // in script order
  EXPECT_EQ(js.dulp.calls[1].args[0].lVal, 1);
  EXPECT_EQ(js.dulp.calls[1].args[1].lVal, 2);
  EXPECT_TRUE(js.site.errors.empty());
  // After a run, the last state reported to the site is connected.
  EXPECT_EQ(js.site.states.back(), SCRIPTSTATE_CONNECTED);
  js.Close();
  EXPECT_EQ(js.dulp.refs, 1);  // the engine holds nothing after Close
  EXPECT_EQ(js.site.refs, 1);
}

TEST(JScript, ValuesFromScriptToAutomation) {
  struct Case {
    const char16_t* expression;
    VARTYPE vt;
    double number;  // VT_I4, VT_R8, VT_BOOL
    std::u16string text;  // VT_BSTR
  };
  // Strings arrive as VT_BSTR. Integers from -2147483648 to 2147483647 arrive as VT_I4, while
  // 2147483648, fractions, -0 and 1/0 arrive as VT_R8. Booleans arrive as VT_BOOL, and both
  // undefined and null arrive as VT_EMPTY. An array arrives as its string "1,x", and dulp arrives
  // as the very same IDispatch pointer.
  const Case cases[] = {
      {u"'abc'", VT_BSTR, 0, u"abc"},
      {u"''", VT_BSTR, 0, u""},
      {u"'\\u00e9\\ud83d\\ude00'", VT_BSTR, 0, u"\u00E9\U0001F600"},
      {u"5", VT_I4, 5, u""},
      {u"-2147483648", VT_I4, -2147483648.0, u""},
      {u"2147483647", VT_I4, 2147483647.0, u""},
      {u"2147483648", VT_R8, 2147483648.0, u""},
      {u"1.5", VT_R8, 1.5, u""},
      {u"-0", VT_R8, 0, u""},
      {u"1/0", VT_R8, HUGE_VAL, u""},
      {u"true", VT_BOOL, VARIANT_TRUE, u""},
      {u"false", VT_BOOL, VARIANT_FALSE, u""},
      {u"undefined", VT_EMPTY, 0, u""},
      {u"null", VT_EMPTY, 0, u""},
      {u"[1, 'x']", VT_BSTR, 0, u"1,x"},
      {u"dulp", VT_DISPATCH, 0, u""},
  };
  for (const Case& c : cases) {
    // Each char16_t is narrowed to a char, which is enough for these ASCII expressions.
    SCOPED_TRACE(std::string(c.expression, c.expression + std::char_traits<char16_t>::length(c.expression)));
    JsHarness js;
    ASSERT_EQ(js.Run(std::u16string(u"dulp.Echo(") + c.expression + u");"), S_OK);
    ASSERT_EQ(js.dulp.calls.size(), 1u);
    ASSERT_EQ(js.dulp.calls[0].args.size(), 1u);
    const VARIANT& v = js.dulp.calls[0].args[0];
    ASSERT_EQ(v.vt, c.vt);
    switch (v.vt) {
      case VT_I4: EXPECT_EQ(v.lVal, c.number); break;
      case VT_R8: EXPECT_EQ(v.dblVal, c.number); break;
      // boolVal is compared with VARIANT_TRUE (-1) or VARIANT_FALSE (0) held as a double.
      case VT_BOOL: EXPECT_EQ(v.boolVal, c.number); break;
      case VT_BSTR: EXPECT_EQ(Text(v.bstrVal), c.text); break;
      case VT_DISPATCH: EXPECT_EQ(v.pdispVal, static_cast<IDispatch*>(&js.dulp)); break;
      default: break;
    }
    EXPECT_TRUE(js.site.errors.empty());
  }
}

// Give hands the script the stored VARIANT, and the script notes its typeof and its string form,
// for example "number:-3" for a VT_I2 of -3.
TEST(JScript, ValuesFromAutomationToScript) {
  struct Case {
    VARIANT value;
    std::u16string seen;  // typeof and the value, as the script notes them
  };
  auto make = [](VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
  };
  VARIANT i2 = make(VT_I2); i2.iVal = -3;
  VARIANT i4 = make(VT_I4); i4.lVal = 70000;
  VARIANT r8 = make(VT_R8); r8.dblVal = 0.25;
  VARIANT yes = make(VT_BOOL); yes.boolVal = VARIANT_TRUE;
  VARIANT no = make(VT_BOOL); no.boolVal = VARIANT_FALSE;
  VARIANT text = make(VT_BSTR); text.bstrVal = SysAllocString(u"\u00E9t\u00E9");
  // A null BSTR reaches the script as an empty string.
  VARIANT nullText = make(VT_BSTR); nullText.bstrVal = nullptr;
  // A VT_ERROR with DISP_E_PARAMNOTFOUND reaches the script as undefined.
  VARIANT error = make(VT_ERROR); error.scode = DISP_E_PARAMNOTFOUND;
  int32_t target = 12;
  // A by-reference VT_I4 is read through its pointer, so the script sees 12.
  VARIANT ref = make(VT_I4 | VT_BYREF); ref.plVal = &target;
  const Case cases[] = {
      {make(VT_EMPTY), u"undefined:undefined"}, {make(VT_NULL), u"object:null"},
      {i2, u"number:-3"}, {i4, u"number:70000"}, {r8, u"number:0.25"},
      {yes, u"boolean:true"}, {no, u"boolean:false"}, {text, u"string:\u00E9t\u00E9"},
      {nullText, u"string:"}, {error, u"undefined:undefined"}, {ref, u"number:12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seen.begin(), c.seen.end()));
    JsHarness js;
    // VariantCopy copies the BSTR into give, so text keeps its own string, which is freed at the
    // end of the test.
    VariantCopy(&js.dulp.give, &c.value);
    ASSERT_EQ(js.Run(u"var v = dulp.Give(); dulp.Note(typeof v + ':' + v);"), S_OK);
    ASSERT_EQ(js.dulp.notes.size(), 1u);
    EXPECT_EQ(js.dulp.notes[0], c.seen);
  }
  // Among the cases, only text holds an allocation.
  VariantClear(&text);
}

// Each Child call gives the same object, so === is true, and Close returns every reference the
// engine took on it.
TEST(JScript, ObjectResultsAreObjectsToo) {
  JsHarness js;
  ASSERT_EQ(js.Run(u"var c = dulp.Child(); c.Note('from child');"
                   u"dulp.Note(String(c === dulp.Child()) + ',' + typeof c);"),
            S_OK);
  ASSERT_NE(js.dulp.child, nullptr);
  EXPECT_EQ(js.dulp.child->notes, std::vector<std::u16string>{u"from child"});
  EXPECT_EQ(js.dulp.notes, std::vector<std::u16string>{u"true,object"});
  EXPECT_TRUE(js.site.errors.empty());
  js.Close();
  EXPECT_EQ(js.dulp.child->refs, 1);  // every reference the engine took is back
}

// More evaluates an expression on the engine after Run, with globals from the earlier code still
// set: 40 + 2 gives VT_I4 42.
TEST(JScript, ExpressionValueOnARunningEngine) {
  JsHarness js;
  ASSERT_EQ(js.Run(u"var base = 40;"), S_OK);
  VARIANT value;
  ASSERT_EQ(js.More(u"base + 2", &value), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 42);
}

struct ErrorCase {
  const char* what;
  std::u16string code;
  std::u16string description;
  std::u16string source;
  ULONG line;  // as the site sees it: 0-based
  std::u16string lineText;
};

TEST(JScript, ErrorsAreReportedOnceWithTheirLine) {
  const ErrorCase cases[] = {
      {"syntax error", u"var a = 1;\n\nvar x = ;\n", u"", u"JScript compilation error", 2,
       u"var x = ;"},
      {"thrown error", u"var a = 1;\r\nthrow new Error('boom');", u"Error: boom",
       u"JScript runtime error", 1, u"throw new Error('boom');"},
      {"runtime type error", u"\nvar o;\no.x = 1;", u"", u"JScript runtime error", 2, u"o.x = 1;"},
      {"thrown value", u"throw 5;", u"Exception thrown and not caught: 5",
       u"JScript runtime error", 0, u""},  // a value carries no line
      {"failed call", u"var a;\n\n\ndulp.Fail();", u"Type mismatch", u"JScript runtime error", 3,
       u"dulp.Fail();"},
      {"failed call in a function", u"function f() {\n  dulp.Fail();\n}\nf();", u"Type mismatch",
       u"JScript runtime error", 1, u"  dulp.Fail();"},
      {"unknown member", u"dulp.Nope();", u"Object doesn't support this property or method",
       u"JScript runtime error", 0, u"dulp.Nope();"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    JsHarness js;
    EXPECT_EQ(js.Run(c.code), SCRIPT_E_REPORTED);
    ASSERT_EQ(js.site.errors.size(), 1u);
    const ReportedError& e = js.site.errors[0];
    // An empty expected description means only that some text is present.
    if (!c.description.empty()) {
      EXPECT_EQ(e.description, c.description);
    }
    EXPECT_FALSE(e.description.empty());
    EXPECT_EQ(e.source, c.source);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.column, 0);
    EXPECT_EQ(e.lineText, c.lineText);
  }
}

TEST(JScript, FailedCallsCanBeCaught) {
  JsHarness js;
  // With DISP_E_EXCEPTION, the script's catch sees e.message taken from bstrDescription and
  // e.number taken from scode. E_ABORT, 0x80004004 read as a signed 32-bit number, is -2147467260.
  js.dulp.failure = DISP_E_EXCEPTION;
  js.dulp.exception.bstrDescription = SysAllocString(u"said no");
  js.dulp.exception.bstrSource = SysAllocString(u"dulp");
  js.dulp.exception.scode = E_ABORT;
  ASSERT_EQ(js.Run(u"try { dulp.Fail(); } catch (e) { dulp.Note(e.message + '|' + e.number); }"),
            S_OK);
  EXPECT_EQ(js.dulp.notes, std::vector<std::u16string>{u"said no|-2147467260"});
  EXPECT_TRUE(js.site.errors.empty());

  js.dulp.failure = DISP_E_EXCEPTION;
  js.dulp.exception.bstrDescription = SysAllocString(u"said no again");
  js.dulp.exception.bstrSource = SysAllocString(u"dulp object");
  // Uncaught, the same kind of failure reaches the site with the description and source from the
  // exception info.
  EXPECT_EQ(js.More(u"dulp.Fail();"), SCRIPT_E_REPORTED);
  ASSERT_EQ(js.site.errors.size(), 1u);
  EXPECT_EQ(js.site.errors[0].description, u"said no again");
  EXPECT_EQ(js.site.errors[0].source, u"dulp object");
}

// Says the run has been aborting since `since`.
bool AbortingSince(void* context, int64_t* sinceMs) {
  *sinceMs = *static_cast<int64_t*>(context);
  return true;
}

// The second script nests an endless loop inside try, catch and finally, and it still ends with
// one reported error, so the catch does not swallow the abort.
TEST(JScript, EndlessScriptIsStoppedAfterTheGrace) {
  for (const char16_t* code : {u"while (true) {}",
                               u"while (true) { try { for (;;) {} } catch (e) {} finally {} }"}) {
    SCOPED_TRACE(std::string(code, code + std::char_traits<char16_t>::length(code)));
    JsHarness js;
    int64_t began = AbortClockMs();
    // The probe is set for this thread and cleared again after the run, so later runs on the
    // thread are not aborted.
    SetThreadAbortProbe(AbortingSince, &began);
    EXPECT_EQ(js.Run(code), SCRIPT_E_REPORTED);
    int64_t took = AbortClockMs() - began;
    SetThreadAbortProbe(nullptr, nullptr);
    // The run lasts at least the grace and ends within timebounds::kSlackMs after it.
    EXPECT_GE(took, kAbortGraceMs);
    EXPECT_LT(took, kAbortGraceMs + timebounds::kSlackMs);
    ASSERT_EQ(js.site.errors.size(), 1u);
    EXPECT_EQ(js.site.errors[0].description, CActiveScriptBase::kAbortedText);
  }
}

TEST(JScript, InterruptStopsAScriptAtOnce) {
  JsHarness js;
  // Open comes before Run so the engine pointer exists for the callback to capture.
  ASSERT_TRUE(js.Open());
  IActiveScript* engine = js.engine;
  // Wait's callback interrupts every script thread of the engine from another thread and joins it
  // before returning, so the loop that follows is the one stopped.
  js.dulp.onWait = [engine] {
    std::thread([engine] { engine->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, 0); }).join();
  };
  int64_t began = AbortClockMs();
  EXPECT_EQ(js.Run(u"dulp.Wait(); while (true) {}"), SCRIPT_E_REPORTED);
  // Not aborting, the script would spin on until the test's time-out; the
  // text below tells an interrupt from a stop after the grace.
  EXPECT_LT(AbortClockMs() - began, timebounds::kSlackMs);
  ASSERT_EQ(js.site.errors.size(), 1u);
  EXPECT_EQ(js.site.errors[0].description, CActiveScriptBase::kInterruptedText);
}

TEST(JScript, EachEngineHasItsOwnHeap) {
  // Two users at once, each on its thread: each sets the same global, waits
  // until the other has set it too, then reads it back.
  std::mutex lock;
  std::condition_variable changed;
  int arrived = 0;
  std::u16string seen[2];
  auto user = [&](int index) {
    JsHarness js;
    js.dulp.onWait = [&] {
      std::unique_lock<std::mutex> guard(lock);
      ++arrived;
      changed.notify_all();
      // Each user waits for up to 30 seconds until both have set their global, so a user whose
      // partner never arrives does not hang the test.
      changed.wait_for(guard, std::chrono::seconds(30), [&] { return arrived == 2; });
    };
    std::u16string mine = index == 0 ? u"first" : u"second";
    EXPECT_EQ(js.Run(u"var shared = '" + mine + u"'; dulp.Wait(); dulp.Note(shared);"), S_OK);
    // The guard leaves seen empty when no note was made, so the checks below fail instead of
    // indexing past the end.
    if (js.dulp.notes.size() == 1) seen[index] = js.dulp.notes[0];
  };
  std::thread a(user, 0), b(user, 1);
  a.join();
  b.join();
  EXPECT_EQ(seen[0], u"first");
  EXPECT_EQ(seen[1], u"second");

  JsHarness one, other;  // on one thread as well
  ASSERT_EQ(one.Run(u"var only = 1;"), S_OK);
  // A global set by one engine is undefined in the other.
  ASSERT_EQ(other.Run(u"dulp.Note(typeof only);"), S_OK);
  EXPECT_EQ(other.dulp.notes, std::vector<std::u16string>{u"undefined"});
}

}  // namespace
}  // namespace platform
