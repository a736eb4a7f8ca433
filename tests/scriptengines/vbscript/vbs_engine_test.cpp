// Programs run through the "VBScript" engine with the stand-in "dulp": each
// row gives a script, what it logs (MsgBox and Logit texts joined by "|")
// and the errors the site receives ("(line,column): description").
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VbsTestHost.h"
#include "platform/ascript/ScriptMemoryBudget.h"
#include "platform/com/Com.h"
#include "scriptengines/vbscript/CVBScriptEngine.h"
#include "tests/TimeBounds.h"

namespace {

// Copies each byte as one UTF-16 unit of the same value, which keeps the text only for the ASCII
// scripts used here.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One table row. log and errors use the "|" and " " joins of VbsOutcome, and errors positions are
// zero-based, so a failure on the second line reads "(1,...)".
struct ProgramCase {
  const char* name;
  std::string code;
  std::string log;
  std::string errors;
  const char* calls = nullptr;  // the Invoke calls on "dulp", when the row checks them
};

// Lets gtest print a failing parameter by its row name instead of a dump of its bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class VbsPrograms : public ::testing::TestWithParam<ProgramCase> {};

// Runs each row in a fresh engine. calls is compared only when the row gives it, so a row with ""
// checks that no Invoke was recorded. The last check requires that the engine released every
// reference to dulp, even when the script failed.
TEST_P(VbsPrograms, LogAndErrors) {
  const ProgramCase& c = GetParam();
  VbsOutcome out = RunVbs(Wide(c.code));
  EXPECT_EQ(out.log, c.log) << c.code;
  EXPECT_EQ(out.errors, c.errors) << c.code;
  if (c.calls) {
    EXPECT_EQ(out.calls, c.calls) << c.code;
  }
  EXPECT_EQ(out.dulpRefsLeft, 0);
}

// Statement rows. Error columns point inside the line: in "NameRedefined", (1,4) is the second "a"
// after "Dim ". "OnErrorGoto0" shows that the first error is held and the second, after GoTo 0,
// ends the run at (4,0).
const ProgramCase kStatements[] = {
    {"DimAndAssign", "Dim a, b\na = 1 : b = a + 1\nMsgBox b", "2", ""},
    {"ImplicitVariable", "x = \"v\"\nMsgBox x & TypeName(y)", "vEmpty", ""},
    {"DimArrayFixed", "Dim a(2)\na(0) = 1 : a(2) = 3\nMsgBox UBound(a) & a(0) & a(1) & a(2)", "213", ""},
    {"ReDimAndPreserve", "Dim a()\nReDim a(1)\na(1) = \"x\"\nReDim Preserve a(3)\nMsgBox UBound(a) & a(1)\n"
     "ReDim a(0)\nMsgBox \"[\" & a(0) & \"]\"", "3x|[]", ""},
    {"ReDimFixedRefused", "Dim a(2)\nReDim a(5)", "", "(1,0): This array is fixed or temporarily locked"},
    {"SetObject", "Set d = dulp\nd.Logit \"via set\"\nMsgBox TypeName(d) & (d Is dulp)", "via set|ObjectTrue", ""},
    {"SetNothing", "Set d = Nothing\nMsgBox TypeName(d) & (d Is Nothing)", "NothingTrue", ""},
    {"SetNeedsObject", "Set d = 5", "", "(0,0): Object required"},
    {"IfBlock", "x = 5\nIf x > 3 Then\n  MsgBox \"big\"\nElseIf x > 1 Then\n  MsgBox \"mid\"\nElse\n  MsgBox \"small\"\nEnd If", "big", ""},
    {"IfElseIf", "x = 2\nIf x > 3 Then\n  MsgBox \"big\"\nElseIf x > 1 Then\n  MsgBox \"mid\"\nElse\n  MsgBox \"small\"\nEnd If", "mid", ""},
    {"IfElse", "x = 0\nIf x > 3 Then\n  MsgBox \"big\"\nElse\n  MsgBox \"small\"\nEnd If", "small", ""},
    {"OneLineIf", "x = 1\nIf x = 1 Then MsgBox \"a\" : MsgBox \"b\" Else MsgBox \"c\"\n"
     "If x = 2 Then MsgBox \"d\" Else MsgBox \"e\" : MsgBox \"f\"", "a|b|e|f", ""},
    {"IfNullIsFalse", "If Null Then MsgBox 1 Else MsgBox 2", "2", ""},
    {"SelectCase", "For Each v In Array(1, 2, 5, \"x\")\n  Select Case v\n    Case 1, 2\n      MsgBox \"low\" & v\n"
     "    Case \"x\"\n      MsgBox \"text\"\n    Case Else\n      MsgBox \"other\" & v\n  End Select\nNext",
     "low1|low2|other5|text", ""},
    {"ForStep", "For i = 1 To 3 : s = s & i : Next\nFor i = 10 To 1 Step -4 : s = s & \",\" & i : Next\n"
     "For i = 1 To 0 : s = s & \"never\" : Next\nMsgBox s & \" \" & i", "123,10,6,2 1", ""},
    {"ForFractionalStep", "For x = 0 To 1 Step 0.5 : s = s & x & \";\" : Next\nMsgBox s", "0;0.5;1;", ""},
    {"ForEachArray", "a = Array(\"p\", \"q\")\nFor Each v In a\n  s = s & v\nNext\nMsgBox s", "pq", ""},
    {"ForEachNeedsArray", "For Each v In 5\nNext", "", "(0,0): Object not a collection"},
    {"DoWhile", "i = 0\nDo While i < 3\n  i = i + 1\nLoop\nMsgBox i", "3", ""},
    {"DoUntil", "i = 0\nDo Until i >= 4\n  i = i + 2\nLoop\nMsgBox i", "4", ""},
    {"DoLoopWhileRunsOnce", "i = 10\nDo\n  i = i + 1\nLoop While i < 5\nMsgBox i", "11", ""},
    {"DoLoopUntil", "i = 0\nDo\n  i = i + 1\nLoop Until i = 3\nMsgBox i", "3", ""},
    {"WhileWend", "i = 3\nWhile i > 0\n  s = s & i\n  i = i - 1\nWend\nMsgBox s", "321", ""},
    {"ExitForAndDo", "For i = 1 To 10\n  If i = 3 Then Exit For\nNext\nDo\n  j = j + 1\n  If j = 4 Then Exit Do\nLoop\nMsgBox i & j", "34", ""},
    {"ExitDoFromInnerFor", "Do\n  For i = 1 To 5\n    If i = 2 Then Exit Do\n  Next\n  MsgBox \"not here\"\nLoop\nMsgBox i", "2", ""},
    {"SubByRefDefault", "Sub Bump(n)\n  n = n + 1\nEnd Sub\nx = 1\nBump x\nCall Bump(x)\nMsgBox x", "3", ""},
    {"SubByVal", "Sub Keep(ByVal n)\n  n = n + 1\nEnd Sub\nx = 1\nKeep x\nMsgBox x", "1", ""},
    {"ParenthesesPassByValue", "Sub Bump(n)\n  n = n + 1\nEnd Sub\nx = 1\nBump (x)\nMsgBox x", "1", ""},
    {"ByRefExpressionIsACopy", "Sub Bump(n)\n  n = n + 1\nEnd Sub\nx = 1\nBump x + 0\nMsgBox x", "1", ""},
    {"FunctionResultAndRecursion", "Function Fact(n)\n  If n <= 1 Then\n    Fact = 1\n  Else\n    Fact = n * Fact(n - 1)\n"
     "  End If\nEnd Function\nMsgBox Fact(10)", "3628800", ""},
    {"ExitSubAndFunction", "Function F()\n  F = 1\n  Exit Function\n  F = 2\nEnd Function\nSub S()\n  MsgBox \"in\"\n"
     "  Exit Sub\n  MsgBox \"out\"\nEnd Sub\nS\nMsgBox F()", "in|1", ""},
    {"ProcedureDeclaredAfterUse", "MsgBox Twice(4)\nFunction Twice(n)\n  Twice = n * 2\nEnd Function", "8", ""},
    {"LocalsAreLocal", "x = \"global\"\nSub S\n  Dim x\n  x = \"local\"\nEnd Sub\nS\nMsgBox x", "global", ""},
    {"GlobalsSeenInProcedures", "Dim g\ng = 1\nSub S\n  g = g + 1\nEnd Sub\nS\nMsgBox g", "2", ""},
    {"ArgumentCount", "Sub S(a)\nEnd Sub\nS 1, 2", "", "(2,0): Wrong number of arguments or invalid property assignment"},
    {"Const", "Const Greeting = \"hi\", N = 2\nMsgBox Greeting & N", "hi2", ""},
    {"ConstIsReadOnly", "Const N = 2\nN = 3", "", "(1,0): Illegal assignment"},
    {"OptionExplicitUndefined", "Option Explicit\nDim a\na = 1\nb = 2", "", "(3,0): Variable is undefined"},
    {"OptionExplicitRead", "Option Explicit\nMsgBox c", "", "(1,0): Variable is undefined"},
    {"NameRedefined", "Dim a\nDim a", "", "(1,4): Name redefined"},
    {"OnErrorResumeNext", "On Error Resume Next\nx = 1 / 0\nMsgBox Err.Number & \" \" & Err.Description\n"
     "Err.Clear\nMsgBox Err.Number & \"[\" & Err.Description & \"]\"", "11 Division by zero|0[]", ""},
    {"OnErrorGoto0", "On Error Resume Next\nx = CInt(\"a\")\nOn Error GoTo 0\nMsgBox Err.Number\nx = CInt(\"a\")\nMsgBox \"no\"",
     "0", "(4,0): Type mismatch"},
    {"ErrorInCalleeResumesInCaller", "Sub Bad\n  x = 1 / 0\n  MsgBox \"not reached\"\nEnd Sub\nOn Error Resume Next\nBad\n"
     "MsgBox \"after \" & Err.Number", "after 11", ""},
    {"ErrRaise", "On Error Resume Next\nErr.Raise 1000, \"me\", \"custom\"\nMsgBox Err.Number & Err.Description", "1000custom", ""},
    {"ErrorInsideProcedureReported", "Sub Bad\n  x = Mid(\"a\", 0)\nEnd Sub\nBad", "", "(1,2): Invalid procedure call or argument"},
    {"CommentsRemAndContinuation", "' a comment\nREM another\nx = 1 + _\n    2 ' tail\nMsgBox x : Rem done", "3", ""},
    {"KeywordsAndNamesInAnyCase", "DIM Total\ntotal = 2\nIF TOTAL = 2 THEN msgbox \"yes\"\nfor I = 1 to 1 : NEXT\nmsgBOX ucase(\"i\") & i", "yes|I2", ""},
    {"MsgBoxWithParentheses", "MsgBox(\"one\")\nx = MsgBox(\"two\")\nMsgBox x", "one|two|1", ""},
};
// Row names become test names, so they must be unique within a table and usable as gtest names.
INSTANTIATE_TEST_SUITE_P(Statements, VbsPrograms, ::testing::ValuesIn(kStatements),
                         [](const auto& info) { return std::string(info.param.name); });

const ProgramCase kOperators[] = {
    {"Arithmetic", "MsgBox 7 + 2 & \" \" & 7 - 2 & \" \" & 7 * 2 & \" \" & 7 / 2 & \" \" & 7 \\ 2 & \" \" & 7 Mod 2 & \" \" & 2 ^ 10",
     "9 5 14 3.5 3 1 1024", ""},
    {"Precedence", "MsgBox 1 + 2 * 3 ^ 2 & \" \" & -2 ^ 2 & \" \" & 10 - 4 - 3 & \" \" & 2 ^ 3 ^ 2 & \" \" & 7 \\ 2 * 3 & \" \" & (1 + 2) * 3",
     "19 -4 3 64 1 9", ""},
    {"ModAndIntegerDivisionRound", "MsgBox 7.6 \\ 2 & \" \" & -7 Mod 3 & \" \" & 2.5 \\ 1 & \" \" & 3.5 \\ 1", "4 -1 2 4", ""},
    {"Concatenation", "MsgBox \"a\" & 1 & True & Null & Empty & 2.5", "a1True2.5", ""},
    {"PlusOnStringsAndNumbers", "MsgBox \"1\" + \"2\" & \" \" & \"1\" + 2 & \" \" & TypeName(\"1\" + 2) & \" \" & Empty + Empty", "12 3 Double 0", ""},
    {"PlusMismatch", "x = \"a\" + 1", "", "(0,0): Type mismatch"},
    {"LongOverflowBecomesDouble", "x = 2147483647 + 1\nMsgBox x & \" \" & TypeName(x) & \" \" & TypeName(2147483647)", "2147483648 Double Long", ""},
    {"DivisionByZero", "MsgBox 1\nx = 5 \\ 0", "1", "(1,0): Division by zero"},
    {"Comparisons", "MsgBox (1 < 2) & (2 <= 2) & (3 > 4) & (4 >= 5) & (1 = 1) & (1 <> 1)", "TrueTrueFalseFalseTrueFalse", ""},
    {"StringComparison", "MsgBox (\"abc\" < \"abd\") & (\"B\" < \"a\") & (\"x\" = \"X\") & (\"\" = Empty)", "TrueTrueFalseTrue", ""},
    {"NumberAgainstString", "MsgBox (5 = \"5\") & (10 > \"9\") & (1 < \"x\")", "TrueTrueTrue", ""},
    {"NullPropagates", "MsgBox TypeName(Null + 1) & TypeName(Null = 1) & TypeName(Not Null) & TypeName(-Null)", "NullNullNullNull", ""},
    {"Logical", "MsgBox (True And False) & (True Or False) & (Not True) & (True Xor True) & (False Xor True)", "FalseTrueFalseFalseTrue", ""},
    {"LogicalPrecedence", "MsgBox Not 1 = 2 And 3 = 3 Or False", "True", ""},
    {"Bitwise", "MsgBox (12 And 10) & \" \" & (12 Or 3) & \" \" & (6 Xor 3) & \" \" & (Not 0) & \" \" & (True And 5)", "8 15 5 -1 5", ""},
    {"NullInLogic", "MsgBox (Null And False) & TypeName(Null And True) & (Null Or True) & TypeName(Null Or False)", "FalseNullTrueNull", ""},
    {"BooleansAsNumbers", "MsgBox True + 1 & \" \" & -True & \" \" & CInt(False)", "0 1 0", ""},
    {"HexAndOctal", "MsgBox &HFF & \" \" & &O17 & \" \" & &HFFFFFFFF", "255 15 -1", ""},
};
// Operator rows share the same fixture and checks.
INSTANTIATE_TEST_SUITE_P(Operators, VbsPrograms, ::testing::ValuesIn(kOperators),
                         [](const auto& info) { return std::string(info.param.name); });

// Built-in function rows. In "VbConstants" the two adjacent literals join into "29100":
// Len(vbCrLf) 2, Asc(vbTab) 9, Asc(vbLf) 10, Len(vbNullString) 0. "ArraysCopyOnAssignment" expects
// "19" because b(0) = 9 leaves a(0) at 1.
const ProgramCase kBuiltins[] = {
    {"LenMidLeftRight", "s = \"Hello World\"\nMsgBox Len(s) & Mid(s, 7) & Mid(s, 2, 3) & Left(s, 2) & Right(s, 3) & Mid(s, 20) & Left(s, 99)",
     "11WorldellHerldHello World", ""},
    {"MidStartZero", "x = Mid(\"abc\", 0, 1)", "", "(0,0): Invalid procedure call or argument"},
    {"InStrAndInStrRev", "s = \"abcabc\"\nMsgBox InStr(s, \"c\") & InStr(3, s, \"b\") & InStr(s, \"z\") & InStr(1, \"ABC\", \"b\", 1) & "
     "InStrRev(s, \"b\") & InStrRev(s, \"b\", 4) & InStr(\"\", \"a\")", "3502520", ""},
    {"Replace", "MsgBox Replace(\"a-b-c\", \"-\", \"+\") & \" \" & Replace(\"a-b-c\", \"-\", \"\", 1, 1) & \" \" & "
     "Replace(\"aXbxc\", \"x\", \"_\", 1, -1, 1) & \" \" & Replace(\"abcabc\", \"b\", \"B\", 3)", "a+b+c ab-c a_b_c caBc", ""},
    {"SplitAndJoin", "a = Split(\"x,y,,z\", \",\")\nMsgBox UBound(a) & \"[\" & a(2) & \"]\" & Join(a, \"/\") & \" \" & "
     "UBound(Split(\"\")) & \" \" & Join(Split(\"a b c\", \" \", 2), \"|\")", "3[]x/y//z -1 a|b c", ""},
    {"CaseAndTrim", "MsgBox UCase(\"abC1\") & LCase(\"XyZ\") & \"[\" & Trim(\"  t  \") & \"][\" & LTrim(\"  l \") & \"][\" & RTrim(\" r  \") & \"]\"",
     "ABC1xyz[t][l ][ r]", ""},
    {"SpaceStringChrAsc", "MsgBox \"[\" & Space(3) & \"]\" & String(3, \"ab\") & String(2, 65) & Chr(66) & Asc(\"a\")", "[   ]aaaAAB97", ""},
    {"AscOfEmpty", "x = Asc(\"\")", "", "(0,0): Invalid procedure call or argument"},
    {"Conversions", "MsgBox CStr(12) & \" \" & CInt(\"2.5\") & \" \" & CInt(3.5) & \" \" & CLng(\"-7\") & \" \" & CDbl(\"1.5e2\") & \" \" & CBool(\"true\") & CBool(0) & \" \" & TypeName(CInt(1)) & TypeName(CLng(1)) & TypeName(CDbl(1))",
     "12 2 4 -7 150 TrueFalse IntegerLongDouble", ""},
    {"CIntOverflow", "x = CInt(40000)", "", "(0,0): Overflow"},
    {"CStrOfNull", "x = CStr(Null)", "", "(0,0): Invalid use of Null"},
    {"DoubleFormatting", "MsgBox 0.1 + 0.2 & \" \" & 1 / 3 & \" \" & 1E+20 & \" \" & 2.5E-7 & \" \" & CDbl(100)", "0.3 0.333333333333333 1E+20 2.5E-07 100", ""},
    {"Tests", "Dim a(1)\nMsgBox IsEmpty(x) & IsEmpty(1) & IsNull(Null) & IsNull(Empty) & IsNumeric(\"12.5\") & IsNumeric(\"1x\") & IsNumeric(7) & "
     "IsArray(a) & IsArray(\"a\")", "TrueFalseTrueFalseTrueFalseTrueTrueFalse", ""},
    {"BoundsOfArrays", "Dim a(4)\nMsgBox LBound(a) & UBound(a) & UBound(Array())", "04-1", ""},
    {"UBoundOfNonArray", "x = UBound(5)", "", "(0,0): Type mismatch"},
    {"SubscriptOutOfRange", "Dim a(1)\na(2) = 1", "", "(1,0): Subscript out of range"},
    {"IntFixAbs", "MsgBox Int(2.7) & Int(-2.7) & Fix(-2.7) & Abs(-3) & Abs(2.5) & Int(7)", "2-3-232.57", ""},
    {"RndIsRepeatableAfterSeed", "x = Rnd(-1)\nRandomize 5\na = Rnd\nx = Rnd(-1)\nRandomize 5\nb = Rnd\nMsgBox (a = b) & (a >= 0) & (a < 1) & (Rnd(0) = b)", "TrueTrueTrueTrue", ""},
    {"RndSequenceFromStart", "MsgBox Int(Rnd * 1000) & \" \" & Int(Rnd * 1000)", "705 533", ""},
    {"Clock", "MsgBox (Len(Now) > 15) & (InStr(Date, \"/\") > 0) & (InStr(Time, \":\") > 0) & (Timer >= 0) & (Timer < 86401)", "TrueTrueTrueTrueTrue", ""},
    {"VbConstants", "MsgBox Len(vbCrLf) & Asc(vbTab) & Asc(vbLf) & Len(vbNullString)", "2910" "0", ""},
    {"BuiltinArgumentCount", "x = Len()", "", "(0,0): Wrong number of arguments or invalid property assignment"},
    {"UnknownFunction", "x = NoSuch(1)", "", "(0,0): Type mismatch"},
    {"ArraysCopyOnAssignment", "a = Array(1, 2)\nb = a\nb(0) = 9\nMsgBox a(0) & b(0)", "19", ""},
    {"DeepRecursionIsOutOfStack", "Function F(n)\n  F = F(n + 1)\nEnd Function\nx = F(1)", "", "(1,2): Out of stack space"},
};
// Built-in rows share the same fixture and checks.
INSTANTIATE_TEST_SUITE_P(Builtins, VbsPrograms, ::testing::ValuesIn(kBuiltins),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls on "dulp": a plain variable goes by reference, other expressions by
// value; a method whose value is used also asks for a property get.
const ProgramCase kDulpCases[] = {
    {"LiteralByValue", "n = dulp.GetOpt(\"clients\")\ndulp.Logit n", "", "(1,0): Type mismatch", "GetOpt(val:clients)+get Logit(ref:50)"},
    {"VariableByReferenceIsMismatch", "name = \"clients\"\nn = dulp.GetOpt(name)", "", "(1,0): Type mismatch", "GetOpt(ref:clients)+get"},
    {"CStrFormByValue", "name = \"clients\"\nn = dulp.GetOpt(CStr(name))\ndulp.Logit CStr(n) & \" users\"", "50 users", "", "GetOpt(val:clients)+get Logit(val:50 users)"},
    {"ParenthesizedStatementArgumentByValue", "msg = \"hello\"\ndulp.Logit(msg)\nCall dulp.Logit((msg))", "hello|hello", "", "Logit(val:hello) Logit(val:hello)"},
    {"RequestFollowsReferences", "page = \"login\"\nr = dulp.Request(page)\nMsgBox r & TypeName(r)", "1Long", "", "Request(ref:login)+get Logit(val:1Long)"},
    {"StatementCallsAskNoValue", "dulp.ResetRequest \"p\"\nCall dulp.SetParam(\"p\", \"a\", \"b\")\ndulp.AddParam \"p\", \"n\", \"v\"", "", "", "ResetRequest(val:p) SetParam(val:p,val:a,val:b) AddParam(val:p,val:n,val:v)"},
    {"ArgumentsInOrder", "x = dulp.AddRequest(\"page\", \"/a:b\")\nMsgBox x", "1", "", "AddRequest(val:page,val:/a:b)+get Logit(val:1)"},
    {"PropertyWithoutArguments", "If dulp.IsAborting = 0 Then MsgBox dulp.Response", "<html>ok</html>", "", "IsAborting()+get Response()+get Logit(val:<html>ok</html>)"},
    {"BadParamCount", "dulp.Logit \"a\", \"b\"", "", "(0,0): Wrong number of arguments or invalid property assignment", "Logit(val:a,val:b)"},
    {"UnknownMember", "dulp.NoSuch 1", "", "(0,0): Object doesn't support this property or method", ""},
    {"MismatchCaughtByOnError", "On Error Resume Next\nk = 5\ndulp.Logit k\nMsgBox Err.Number & \" \" & Err.Description", "13 Type mismatch", "", "Logit(ref:5) Logit(val:13 Type mismatch)"},
    {"CaseOfItemName", "DULP.logit \"any case\"", "any case", "", "Logit(val:any case)"},
    {"ObjectRequired", "x = 5\nx.Logit \"a\"", "", "(1,0): Object required", ""},
};
// Rows on dulp compare the recorded calls as well.
INSTANTIATE_TEST_SUITE_P(Dulp, VbsPrograms, ::testing::ValuesIn(kDulpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's memory budget: a string or array that would go past it is
// refused before it is made (the sizes below are ones the system would
// give), at the statement that asked for it, and On Error Resume Next does
// not hold the error. What is dropped is given back.
const ProgramCase kMemoryCases[] = {
    {"ReDimHuge", "Dim a()\nReDim a(2147483646)\nMsgBox \"made\"", "", "(1,0): Out of memory"},
    {"ReDimPastTheBudget", "x = 1\nReDim a(2000000)\nMsgBox \"made\"", "", "(1,0): Out of memory"},
    {"DimLargestBound", "x = 1\n  Dim a(2147483647)\nMsgBox \"made\"", "", "(1,2): Out of memory"},
    {"ReDimPreserveGrowing", "ReDim a(0)\nDo\n  ReDim Preserve a(UBound(a) * 2 + 1)\nLoop", "", "(2,2): Out of memory"},
    {"SpaceHuge", "x = 1\ns = Space(2 ^ 31 - 1)\nMsgBox \"made\"", "", "(1,0): Out of memory"},
    {"SpacePastTheBudget", "s = \"\"\ns = Space(20000000)\nMsgBox \"made\"", "", "(1,0): Out of memory"},
    {"StringHuge", "\n s = String(2147483647, \"x\")", "", "(1,1): Out of memory"},
    {"ConcatenationGrowing", "s = \"x\"\nDo\n  s = s & s\nLoop", "", "(2,2): Out of memory"},
    {"PlusGrowing", "s = \"x\"\nDo : s = s + s : Loop", "", "(1,5): Out of memory"},
    {"ReplaceGrowing", "s = Space(1000)\nDo\n  s = Replace(s, \" \", \"  \")\nLoop", "", "(2,2): Out of memory"},
    {"JoinGrowing", "a = Array(\"x\", \"y\")\nDo\n  a = Array(Join(a), Join(a))\nLoop", "", "(2,2): Out of memory"},
    {"ArrayOfStrings", "Dim a(99999)\nFor i = 0 To 99999\n  a(i) = Space(100)\nNext", "", "(2,2): Out of memory"},
    {"OnErrorDoesNotHoldIt", "On Error Resume Next\ns = \"x\"\nDo\n  s = s & s\nLoop\nMsgBox \"after\"", "", "(3,2): Out of memory"},
    {"InsideAProcedure", "Sub Grow(t)\n  Do : t = t & t : Loop\nEnd Sub\nOn Error Resume Next\nx = \"x\"\nGrow x", "", "(1,7): Out of memory"},
    {"DroppedValuesAreGivenBack", "For i = 1 To 50\n  t = Space(2000000)\n  ReDim a(200000)\nNext\nMsgBox Len(t) & \" \" & UBound(a)", "2000000 200000", ""},
};
// Memory rows share the same fixture and checks.
INSTANTIATE_TEST_SUITE_P(Memory, VbsPrograms, ::testing::ValuesIn(kMemoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory the system refuses within the budget ends the program as well, at
// its statement. In a fresh process (the sanitizers reserve address space
// of their own) whose address space has little room left.
void RunWithLittleRoom() {
  // Reads the process's current virtual size in KiB from the VmSize line. vmKib stays 0 when the
  // file or the line is missing.
  FILE* status = std::fopen("/proc/self/status", "r");
  long vmKib = 0;
  char line[256];
  while (status && std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmSize: %ld kB", &vmKib) == 1) break;
  if (status) std::fclose(status);
  rlimit limit{};
  // Caps the address space at the current size plus 4096 KiB, so only about 4 MiB of new mappings
  // can succeed.
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(vmKib + 4096) * 1024;
  // Exit code 2 marks a setup failure, kept apart from 1, a wrong result.
  if (vmKib == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  // Exits 0 only when the ReDim on the second line is refused and MsgBox never logs. std::_Exit
  // ends the child at once, without running destructors or exit handlers under the cap.
  VbsOutcome out = RunVbs(u"x = 1\nReDim a(600000)\nMsgBox \"made\"");
  std::_Exit(out.errors == "(1,0): Out of memory" && out.log.empty() ? 0 : 1);
}

TEST(VbsEngine, MemoryTheSystemRefusesEndsAtItsStatement) {
  // The threadsafe style re-runs the test binary for the child, so the address-space cap applies
  // only to that child process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunWithLittleRoom(), ::testing::ExitedWithCode(0), "");
}
#endif

// The program's values and what its calls charge share the user's budget,
// the one installed for the thread: a call that the object refuses for want
// of memory ends the program at its statement as its own memory does (On
// Error Resume Next does not hold it), and what the host has charged leaves
// the program only the rest. What the program made is given back.
TEST(VbsEngine, ValuesAndCallsShareTheUsersBudget) {
  struct Case {
    const char* name;
    // Bytes taken from the budget before the run, standing for what the host has already charged.
    size_t charged;  // by the host before the program runs
    const char16_t* code;
    const char* log;
    const char* errors;
  };
  // Leaves exactly 1 MiB (1048576 bytes) of the thread's budget for the program.
  const size_t allButOneMiB = platform::kScriptMemoryBudget - (size_t{1} << 20);
  const Case cases[] = {
      {"call refused", 0,
       u"On Error Resume Next\nFor i = 1 To 100000\n  dulp.AddRequest \"p\" & i, \"/\"\nNext\n"
       u"MsgBox \"after\"",
       "", "(2,2): Out of memory"},
      {"past the rest", allButOneMiB, u"x = 1\ns = Space(1000000)\nMsgBox \"made\"", "",
       "(1,0): Out of memory"},
      {"within the rest", allButOneMiB, u"s = Space(200000)\nMsgBox Len(s)", "200000", ""},
  };
  // Each case gets a fresh budget, charged first, then installed for this thread so that both the
  // engine and AddRequest draw on it.
  for (const Case& c : cases) {
    platform::ScriptMemoryBudget budget;
    ASSERT_TRUE(budget.Take(c.charged));
    platform::ThreadScriptMemoryBudgetScope installed(&budget);
    VbsOutcome out = RunVbs(c.code);
    EXPECT_EQ(out.log, c.log) << c.name;
    EXPECT_EQ(out.errors, c.errors) << c.name;
    if (c.charged != 0) {
      EXPECT_EQ(budget.Used(), c.charged) << c.name;
    }
  }
}

TEST(VbsEngine, RegistersAsVBScript) {
  platform::CLSID clsid;
  // The lowercase ProgID resolves as well as the "VBScript" that RunVbs uses.
  ASSERT_EQ(platform::CLSIDFromProgID(u"vbscript", &clsid), platform::S_OK);
  EXPECT_TRUE(clsid == CVBScriptEngine::kClassId);
}

TEST(VbsEngine, SyntaxErrorIsReportedOnceAndNothingRuns) {
  // The missing "End If" is found at (3,0), the empty line after the final newline. No log shows
  // that MsgBox 1 did not run although it comes before the error.
  VbsOutcome out = RunVbs(u"MsgBox 1\nIf x Then\n  MsgBox 2\n");
  EXPECT_EQ(out.log, "");
  EXPECT_EQ(out.errors, "(3,0): Expected 'End If'");
}

TEST(VbsEngine, EmptyScriptRunsAndCallsNothing) {
  // An empty text must make no call on dulp and produce no report.
  VbsOutcome out = RunVbs(u"");
  EXPECT_EQ(out.calls, "");
  EXPECT_EQ(out.errors, "");
}

// The abort check ends endless loops of every kind and endless recursion
// through calls; the site gets the one report that the run was aborting, at
// the innermost statement that was stopped.
TEST(VbsEngine, AbortEndsEndlessLoops) {
  struct Loop {
    const char16_t* code;
    const char* position;
  };
  // Each loop runs until the abort ends it, including recursion with no base case, a loop that
  // calls dulp each time round, and a loop inside a procedure called under On Error Resume Next,
  // which still does not hold the abort.
  const Loop loops[] = {
      {u"Do\nLoop", "(0,0)"},
      {u"x = 1\nWhile True\nWend", "(1,0)"},
      {u"Do While 1 = 1 : x = x + 1 : Loop", "(0,0)"},
      {u"For i = 1 To 2\n  i = 1\nNext", "(0,0)"},
      {u"Sub S\n  S\nEnd Sub\nS", "(3,0)"},
      {u"Do\n  n = dulp.IsAborting\nLoop", "(0,0)"},
      {u"Sub Spin\n  Do : Loop\nEnd Sub\nOn Error Resume Next\nSpin", "(4,0)"}};
  for (const Loop& loop : loops) {
    auto start = std::chrono::steady_clock::now();
    // The probe reports that the abort began long ago, so the engine has no grace period left and
    // must stop at its next check.
    VbsOutcome out = RunVbs(loop.code, true);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The run must end within the shared slack, so an engine that does not check for the abort
    // fails here.
    EXPECT_LT(seconds * 1000, timebounds::kSlackMs);  // not left to spin on
    EXPECT_EQ(out.errors,
              std::string(loop.position) + ": The script was stopped because the run was aborting.");
  }
}

}  // namespace
