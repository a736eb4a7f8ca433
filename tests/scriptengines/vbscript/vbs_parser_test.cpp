// Wrong programs: each is refused with the language's description and the
// 0-based line and column of the token at fault.
#include <gtest/gtest.h>

#include <string>

#include "scriptengines/vbscript/VbsParser.h"
#include "tests/CaseName.h"

namespace {

// Each char becomes one char16_t of the same value, which keeps the text intact here because every
// case source is plain ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Concatenates n copies of s; n of 0 or less gives an empty string. The nesting cases use it to
// build deep sources.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// One refused program and the error the parser must report for it. Line counts lines split at "\n"
// (or "\r\n"), and column counts chars within that line, so "x = 1 +" gives column 7, just past
// the last char, where the expression was expected.
struct SyntaxCase {
  std::string source;
  std::string description;
  int32_t line;
  int32_t column;
};

class VbsSyntaxErrors : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(VbsSyntaxErrors, GivesDescriptionLineAndColumn) {
  const SyntaxCase& c = GetParam();
  VbsProgram program;
  VbsSyntaxError error;
  // ASSERT stops the case here, so the error fields are never compared when a source unexpectedly
  // parses; each message streams the source to name the failing case.
  ASSERT_FALSE(VbsParse(Wide(c.source), &program, &error)) << c.source;
  EXPECT_EQ(error.description, c.description) << c.source;
  EXPECT_EQ(error.line, c.line) << c.source;
  EXPECT_EQ(error.column, c.column) << c.source;
}

INSTANTIATE_TEST_SUITE_P(Table, VbsSyntaxErrors, ::testing::Values(
    SyntaxCase{"If x Then\n  y = 1\n", "Expected 'End If'", 2, 0},
    SyntaxCase{"If x Then\r\n  y = 1\r\nElse\r\n  y = 2\r\nEnd Sub", "Expected 'End If'", 4, 0},
    SyntaxCase{"If x y = 1", "Expected 'Then'", 0, 5},
    SyntaxCase{"x = \"abc\ny = 1", "Unterminated string constant", 0, 4},
    SyntaxCase{"x = 1 +", "Expected expression", 0, 7},
    SyntaxCase{"x = 1 + _\n  ", "Expected expression", 1, 2},
    SyntaxCase{"x = (1 + 2", "Expected ')'", 0, 10},
    SyntaxCase{"x = 1 y", "Expected end of statement", 0, 6},
    SyntaxCase{"x = 1 $ 2", "Invalid character", 0, 6},
    SyntaxCase{"x = &H", "Syntax error", 0, 4},
    SyntaxCase{"Dim 5", "Expected identifier", 0, 4},
    SyntaxCase{"Dim If", "Expected identifier", 0, 4},
    SyntaxCase{"ReDim a", "Expected '('", 0, 7},
    SyntaxCase{"Const c 1", "Expected '='", 0, 8},
    SyntaxCase{"For i = 1 10\nNext", "Expected 'To'", 0, 10},
    SyntaxCase{"For i = 1 To 3\n  x = i\n", "Expected 'Next'", 2, 0},
    SyntaxCase{"For Each v a\nNext", "Expected 'In'", 0, 11},
    SyntaxCase{"Do\n  x = 1\n", "Expected 'Loop'", 2, 0},
    SyntaxCase{"Do While a\nLoop Until b", "Expected end of statement", 1, 5},
    SyntaxCase{"While x\n  y = 1", "Expected 'Wend'", 1, 7},
    SyntaxCase{"Select Case x\nCase 1\n  y = 1\n", "Expected 'End Select'", 3, 0},
    SyntaxCase{"Sub s\n  x = 1\n", "Expected 'End Sub'", 2, 0},
    SyntaxCase{"Function f()\n  f = 1\nEnd Sub", "Expected 'End Function'", 2, 0},
    SyntaxCase{"Sub a\nEnd Sub\nSub A\nEnd Sub", "Name redefined", 2, 4},
    SyntaxCase{"Sub a(x, X)\nEnd Sub", "Name redefined", 0, 9},
    SyntaxCase{"If x Then\n  Sub s\n  End Sub\nEnd If", "Syntax error", 1, 2},
    SyntaxCase{"Exit Do", "Invalid 'exit' statement", 0, 5},
    SyntaxCase{"For i = 1 To 2\n  Exit Sub\nNext", "Invalid 'exit' statement", 1, 7},
    SyntaxCase{"While x\n  Exit Do\nWend", "Invalid 'exit' statement", 1, 7},
    SyntaxCase{"Sub s\n  Exit Function\nEnd Sub", "Invalid 'exit' statement", 1, 7},
    SyntaxCase{"End If", "Expected statement", 0, 0},
    SyntaxCase{"x = 1 : Next", "Expected statement", 0, 8},
    SyntaxCase{"f(1, 2)", "Cannot use parentheses when calling a Sub", 0, 7},
    SyntaxCase{"Option Implicit", "Expected 'Explicit'", 0, 7},
    SyntaxCase{"On Error GoTo 1", "Expected '0'", 0, 14},
    SyntaxCase{"x = 1e999", "Overflow", 0, 4},
    SyntaxCase{Repeat("If x Then\n", 120), "Too many nested constructs", 99, 3},
    SyntaxCase{"x = " + Repeat("(", 200) + "1" + Repeat(")", 200), "Too many nested constructs", 0, 103},
    SyntaxCase{"x = " + Repeat("-", 200) + "1", "Too many nested constructs", 0, 102},
    SyntaxCase{"x = 1" + Repeat(" & 1", 500), "Too many nested constructs", 0, 1606},
    SyntaxCase{"x = a" + Repeat(".b", 500), "Too many nested constructs", 0, 805}),
    casename::Of(&SyntaxCase::source));

// Mixes body statements with two procedures, an uppercase keyword, a "_" continuation, a "'"
// comment and a Rem line, all of which must parse. The procedures land in procs, in source order,
// not in body.
TEST(VbsParser, KeepsProceduresApartFromTheBody) {
  VbsProgram program;
  VbsSyntaxError error;
  ASSERT_TRUE(VbsParse(u"Option Explicit\nDim a : a = 1\nSub S(ByVal x, ByRef y)\nEnd Sub\n"
                       u"FUNCTION f\n  f = 2 _\n    + 3\nEnd Function ' done\nRem the end",
                       &program, &error))
      << error.description;
  EXPECT_TRUE(program.optionExplicit);
  ASSERT_EQ(program.body.size(), 3u);
  ASSERT_EQ(program.procs.size(), 2u);
  // The first procedure S declares ByVal x and ByRef y, so byVal is true for x and false for y.
  EXPECT_TRUE(program.procs[0]->params[0].byVal);
  EXPECT_FALSE(program.procs[0]->params[1].byVal);
  EXPECT_EQ(program.procs[1]->key, "f");
  EXPECT_TRUE(program.procs[1]->isFunction);
}

}  // namespace
