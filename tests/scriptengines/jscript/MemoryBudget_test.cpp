// A script that grows past its user's memory budget ends with one "Out of
// memory" error on the line where it was stopped, whatever it catches; a
// script within the budget, and the next user's engine, run as before.
#include <gtest/gtest.h>

#include <string>

#include "JsHarness.h"
#include "platform/ascript/ScriptMemoryBudget.h"
#include "tests/CaseName.h"

namespace platform {
namespace {

struct GrowthCase {
  const char* what;
  std::u16string code;
  ULONG line;  // where the script is stopped
};

// One case a test: under a slow build every growth takes its own time.
class JScriptGrowth : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(JScriptGrowth, PastTheBudgetEndsTheScriptOnce) {
  const GrowthCase& c = GetParam();
  JsHarness js;
  EXPECT_EQ(js.Run(c.code), SCRIPT_E_REPORTED);
  ASSERT_EQ(js.site.errors.size(), 1u);
  const ReportedError& e = js.site.errors[0];
  EXPECT_EQ(e.description, u"Out of memory");
  EXPECT_EQ(e.source, u"JScript runtime error");
  EXPECT_EQ(e.scode, E_OUTOFMEMORY);
  EXPECT_EQ(e.line, c.line);
  EXPECT_TRUE(js.dulp.notes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    JScriptMemory, JScriptGrowth,
    ::testing::Values(
        GrowthCase{"doubling a string", u"var s = 'x';\nfor (;;) s += s;", 1},
        GrowthCase{"one huge string", u"var n = 1 << 30;\nvar s = 'x'.repeat(n);", 1},
        GrowthCase{"one huge buffer", u"\n\nvar b = new ArrayBuffer(1 << 30);", 2},
        GrowthCase{"an array of strings",
                   u"var a = [];\nfor (var i = 0;; i++)\n  a.push('item ' + i);", 2},
        GrowthCase{"an object's properties",
                   u"var o = {};\nfor (var i = 0;; i++) o['k' + i] = i;", 1},
        // try/catch holds neither the error nor the script: its next call on
        // an object fails, and the script makes no call after it.
        GrowthCase{"caught in a loop",
                   u"var s = 'x';\nwhile (dulp.Echo(0) == 0) {\n  try { s += s; } catch (e) { }\n}",
                   1},
        GrowthCase{"caught, then a call",
                   u"var a = [];\ntry {\n  for (;;) a.push('y'.repeat(1000) + a.length);\n"
                   u"} catch (e) {\n  dulp.Note('after ' + e);\n}",
                   4}),
    casename::Of(&GrowthCase::what));

TEST(JScriptMemory, WithinTheBudgetAndForTheNextUser) {
  // A quarter of the budget in one string, built and dropped again and again:
  // what is given back counts no more.
  std::string quarter = std::to_string(kScriptMemoryBudget / 4);
  std::u16string n(quarter.begin(), quarter.end());
  JsHarness js;
  ASSERT_EQ(js.Run(u"var n = " + n + u";\nfor (var i = 0; i < 40; i++) { var s = 'z'.repeat(n); }\n"
                   u"dulp.Note(String(s.length));"),
            S_OK);
  EXPECT_TRUE(js.site.errors.empty());
  EXPECT_EQ(js.dulp.notes, std::vector<std::u16string>{n});

  // A user past its budget leaves the next user's budget whole.
  JsHarness spent, next;
  EXPECT_EQ(spent.Run(u"var s = 'x'; for (;;) s += s;"), SCRIPT_E_REPORTED);
  EXPECT_EQ(next.Run(u"var t = 'y'.repeat(" + n + u"); dulp.Note(String(t.length));"), S_OK);
  EXPECT_TRUE(next.site.errors.empty());
  EXPECT_EQ(next.dulp.notes, std::vector<std::u16string>{n});
}

// The heap and what the script's calls charge share the user's budget, the
// one installed for the thread: a call that the object refuses for want of
// memory stops the script as its own memory does (try/catch does not hold
// it), and what the host has charged leaves the heap only the rest. The
// heap gives back all it took when it is closed.
TEST(JScriptMemory, HeapAndCallsShareTheUsersBudget) {
  struct Case {
    const char* name;
    size_t charged;  // by the host before the script runs
    HRESULT failure;  // of dulp.Fail()
    std::u16string code;
    ULONG line;  // of the "Out of memory" report, counted from 0
    bool fits;
  };
  const size_t allButOneMiB = kScriptMemoryBudget - (size_t{1} << 20);
  const Case cases[] = {
      {"call refused", 0, E_OUTOFMEMORY,
       u"var n = 0;\ntry { dulp.Fail(); } catch (e) { n++; }\ndulp.Note('after ' + n);", 1, false},
      {"past the rest", allButOneMiB, S_OK, u"var n = 1 << 21;\nvar s = 'x'.repeat(n);", 1, false},
      {"within the rest", allButOneMiB, S_OK,
       u"var s = 'x'.repeat(1 << 18);\ndulp.Note(String(s.length));", 0, true},
  };
  for (const Case& c : cases) {
    ScriptMemoryBudget budget;
    ASSERT_TRUE(budget.Take(c.charged));
    ThreadScriptMemoryBudgetScope installed(&budget);
    {
      JsHarness js;
      js.dulp.failure = c.failure;
      const HRESULT hr = js.Run(c.code);
      if (c.fits) {
        EXPECT_EQ(hr, S_OK) << c.name;
        EXPECT_TRUE(js.site.errors.empty()) << c.name;
        EXPECT_EQ(js.dulp.notes, std::vector<std::u16string>{u"262144"}) << c.name;
      } else {
        EXPECT_EQ(hr, SCRIPT_E_REPORTED) << c.name;
        ASSERT_EQ(js.site.errors.size(), 1u) << c.name;
        EXPECT_EQ(js.site.errors[0].description, u"Out of memory") << c.name;
        EXPECT_EQ(js.site.errors[0].scode, E_OUTOFMEMORY) << c.name;
        EXPECT_EQ(js.site.errors[0].line, c.line) << c.name;
        EXPECT_TRUE(js.dulp.notes.empty()) << c.name;
      }
    }
    EXPECT_EQ(budget.Used(), c.charged) << c.name;
  }
}

}  // namespace
}  // namespace platform
