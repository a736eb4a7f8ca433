// Compiling: the Perl form, the node list, the pre-pass's count and the error
// codes with their positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegexTestUtil.h"
#include "patterns/CRegex.h"
#include "patterns/RegexErrorText.h"
#include "tests/CaseName.h"

namespace {

// Every test compiles the Perl form; the optimize flag is also what the first-character table
// needs, as FirstCharacterTable shows.
constexpr int32_t kFlags = kRegexPerlForm | kRegexOptimize;

// The kinds of the compiled list up to and including the end node.
std::vector<int32_t> Kinds(const CRegex& re) {
  // Follows next from the first node and stops after the end node, so a null list gives an empty
  // vector.
  std::vector<int32_t> kinds;
  for (const RegexNode* n = re.nodes; n != nullptr; n = n->next) {
    kinds.push_back(n->kind);
    if (n->kind == kNodeEnd) break;
  }
  return kinds;
}

// An uncompiled object fails every match without writing the match array or the count.
TEST(RegexCompile, DefaultObjectIsNotCompiledAndNeverMatches) {
  CRegex re;
  EXPECT_EQ(re.error, kRegexNotCompiled);
  EXPECT_EQ(re.nodes, nullptr);
  RegexMatch m[2] = {{7, 7}, {7, 7}};
  int32_t count = 2;
  EXPECT_EQ(re.Match("abc", m, &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(m[0].start, 7);  // untouched
}

// The empty body still yields group 0's open and close nodes and the end node, and it matches the
// empty string at 0 of any text.
TEST(RegexCompile, EmptyBodyHasThreeNodesAndMatchesEmpty) {
  CRegex re("//", kFlags);
  ASSERT_EQ(re.error, 0);
  EXPECT_EQ(re.nodeCount, 3);
  EXPECT_EQ(Kinds(re), (std::vector<int32_t>{kNodeOpen, kNodeClose, kNodeEnd}));
  EXPECT_EQ(Outcome(re, "xyz"), "0,0");
  EXPECT_EQ(Outcome(re, ""), "0,0");
}

// Option errors are placed in the whole pattern: q in /a/q sits at 3. Without kRegexPerlForm the
// slashes are ordinary characters. With it, a missing closing slash means no options, and a
// missing opening slash is a syntax error at 0.
TEST(RegexCompile, PerlFormAndOptionLetters) {
  CRegex re;
  EXPECT_EQ(re.Compile("/a/q", kFlags), 0);
  EXPECT_EQ(re.error, kRegexBadOption);
  EXPECT_EQ(re.errorPos, 3);
  EXPECT_EQ(re.nodes, nullptr);

  ASSERT_EQ(re.Compile("a/q", 0), 1);
  EXPECT_EQ(Kinds(re), (std::vector<int32_t>{kNodeOpen, kNodeChar, kNodeChar, kNodeChar,
                                             kNodeClose, kNodeEnd}));
  ASSERT_EQ(re.Compile("/abc", kFlags), 1);  // no closing slash: no options
  EXPECT_EQ(Outcome(re, "xabc"), "1,4");

  ASSERT_EQ(re.Compile("/A/imosx", kFlags), 1);
  EXPECT_EQ(re.ignoreCase, 1);
  ASSERT_EQ(re.Compile("/a\\/b/", kFlags), 1);  // an escaped slash is part of the body
  EXPECT_EQ(Outcome(re, "a/b"), "0,3");

  EXPECT_EQ(re.Compile("abc", kFlags), 0);
  EXPECT_EQ(re.error, kRegexSyntax);
  EXPECT_EQ(re.errorPos, 0);
}

// brackets counts group 0, so one group gives 2. A failed compile leaves no list, and matching
// then fails.
TEST(RegexCompile, RecompileReplacesTheList) {
  CRegex re("/a(b)c/", kFlags);
  ASSERT_EQ(re.brackets, 2);
  ASSERT_EQ(re.Compile("/x/", kFlags), 1);
  EXPECT_EQ(re.brackets, 1);
  EXPECT_EQ(Outcome(re, "abcx"), "3,4");
  EXPECT_EQ(re.Compile("/(/", kFlags), 0);
  EXPECT_EQ(re.nodes, nullptr);
  EXPECT_EQ(Outcome(re, "x"), "-");
}

struct ErrorCase {
  const char* pattern;
  int32_t flags;
  int32_t error;
  int32_t pos;  // from the start of the body (the whole pattern for 2 at 0, 5)
};

class RegexCompileError : public ::testing::TestWithParam<ErrorCase> {};

// A refused pattern makes Compile return 0 and leaves no node list.
TEST_P(RegexCompileError, CodeAndPosition) {
  const ErrorCase& c = GetParam();
  CRegex re;
  EXPECT_EQ(re.Compile(c.pattern, c.flags), 0) << c.pattern;
  EXPECT_EQ(re.error, c.error) << c.pattern;
  EXPECT_EQ(re.errorPos, c.pos) << c.pattern;
  EXPECT_EQ(re.nodes, nullptr);
}

// Positions count from the start of the body, so the ) in /a)/ is at 1; kRegexStrict is added only
// where the expected code is kRegexBadEscape.
const ErrorCase kErrors[] = {
    // 2: syntax
    {"/\\x/", kFlags, kRegexSyntax, 2},
    {"/\\xg/", kFlags, kRegexSyntax, 2},
    {"/\\p/", kFlags, kRegexSyntax, 2},
    {"/\\pL/", kFlags, kRegexSyntax, 2},
    {"/(?a)/", kFlags, kRegexSyntax, 2},
    {"/(?<x)/", kFlags, kRegexSyntax, 3},
    {"/(?<=a|b)/", kFlags, kRegexSyntax, 5},
    {"/(?<=a+)/", kFlags, kRegexSyntax, 5},
    {"/(?<=(a))/", kFlags, kRegexSyntax, 4},
    {"/ab\\", kFlags, kRegexSyntax, 2},  // a "\" that ends the body
    {"/\\Qab\\", kFlags, kRegexSyntax, 4},
    {"/[a\\", kFlags, kRegexSyntax, 2},
    // 3: unbalanced or unterminated
    {"/a)/", kFlags, kRegexUnbalanced, 1},
    {"/(a(b)/", kFlags, kRegexUnbalanced, 0},
    {"/[a\\]/", kFlags, kRegexUnbalanced, 0},
    {"/a{2/", kFlags, kRegexUnbalanced, 1},
    {"/\\p{Alpha/", kFlags, kRegexUnbalanced, 3},
    // 4: too many groups (see the nesting test for "(")
    // 5: unknown option letter
    {"/a/iq", kFlags, kRegexBadOption, 4},
    // 6: back-reference out of range
    {"/(a)\\2/", kFlags, kRegexBadBackRef, 3},
    {"/\\99999999999/", kFlags, kRegexBadBackRef, 0},
    // 7: strict mode
    {"/\\q/", kFlags | kRegexStrict, kRegexBadEscape, 0},
    {"/[\\n]/", kFlags | kRegexStrict, kRegexBadEscape, 1},
    // 8: bad count
    {"/a{2,1}/", kFlags, kRegexBadCount, 2},
    {"/a{-1}/", kFlags, kRegexBadCount, 2},
    {"/a{1,2x}/", kFlags, kRegexBadCount, 2},
    {"/\\p{Alpha}/", kFlags, kRegexBadCount, 3},
    // 9: nothing to repeat
    {"/a**/", kFlags, kRegexNothingToRepeat, 2},
    {"/^*/", kFlags, kRegexNothingToRepeat, 1},
    {"/(?=a)+/", kFlags, kRegexNothingToRepeat, 5},
    {"/(*a)/", kFlags, kRegexNothingToRepeat, 1},
    {"/a|*b/", kFlags, kRegexNothingToRepeat, 2},
    {"/*/", kFlags, kRegexNothingToRepeat, 0},
    {"/a{2}{3}/", kFlags, kRegexNothingToRepeat, 6},
};

// Each instance is named by its pattern.
INSTANTIATE_TEST_SUITE_P(Table, RegexCompileError, ::testing::ValuesIn(kErrors),
    casename::Of(&ErrorCase::pattern));

// What the messages say of a refused pattern: the reason and its column,
// from 1 at the character after the opening "/".
TEST(RegexCompile, ErrorTextNamesTheReasonAndTheColumn) {
  // The column counts from 1 at the character after the opening slash: errorPos 2 in /a{2,1}/
  // gives 3. The option error's errorPos 4 in /a/iq already counts the slash, so it reads as 4.
  const std::string deep = "/" + std::string(256, '(') + "/";
  const struct {
    std::string pattern;
    int32_t flags;
    const char* text;
  } cases[] = {
      {"/(abc/", kFlags, "unclosed group at 1"},
      {"/a)/", kFlags, "unmatched ) at 2"},
      {"/[a\\]/", kFlags, "unclosed [ at 1"},
      {"/a{2/", kFlags, "unclosed { at 2"},
      {"/a/iq", kFlags, "unknown option at 4"},
      {"/(a)\\2/", kFlags, "back-reference to a group the pattern lacks at 4"},
      {"/a{2,1}/", kFlags, "bad repeat count at 3"},
      {"/*/", kFlags, "nothing to repeat at 1"},
      {"/(?a)/", kFlags, "syntax error at 3"},
      {"/\\q/", kFlags | kRegexStrict, "unknown escape at 1"},
      {"Welcome", kFlags, "no opening / at 1"},
      {deep, kFlags, "too many groups at 256"},
  };
  for (const auto& c : cases) {
    CRegex re;
    ASSERT_EQ(re.Compile(c.pattern.c_str(), c.flags), 0) << c.pattern;
    EXPECT_EQ(DescribePerlFormError(re, c.pattern.c_str()), c.text) << c.pattern;
  }
}

// 255 nested groups fit, making 256 brackets with group 0. The 256th ( is refused at its own
// position, 255.
TEST(RegexCompile, NestingLimit) {
  std::string ok = "/" + std::string(255, '(') + "a" + std::string(255, ')') + "/";
  CRegex re;
  ASSERT_EQ(re.Compile(ok.c_str(), kFlags), 1);
  EXPECT_EQ(re.brackets, 256);
  EXPECT_EQ(Outcome(re, "a").substr(0, 7), "0,1 0,1");

  std::string deep = "/" + std::string(256, '(') + "a" + std::string(256, ')') + "/";
  EXPECT_EQ(re.Compile(deep.c_str(), kFlags), 0);
  EXPECT_EQ(re.error, kRegexTooManyGroups);
  EXPECT_EQ(re.errorPos, 255);

  // The group stack holds separators too: a bar that finds it full.
  std::string bars = "/" + std::string(255, '(') + "a|b" + std::string(255, ')') + "/";
  // With 255 groups open, the bar at position 256 is the entry that overflows the stack.
  EXPECT_EQ(re.Compile(bars.c_str(), kFlags), 0);
  EXPECT_EQ(re.error, kRegexTooManyGroups);
  EXPECT_EQ(re.errorPos, 256);
}

// As the rows show, x{,5} and x{b} match only the empty string at 0, and a space before a count is
// skipped. A count beyond int32 saturates, so a{99999999999} needs 2147483647 letters and misses
// aaa.
TEST(RegexCompile, QuantifierForms) {
  struct {
    const char* pattern;
    const char* text;
    const char* outcome;
  } cases[] = {
      {"/a{1}/", "baa", "1,2"},     {"/a{1}?/", "baa", "1,2"},  {"/a{1,1}b/", "aab", "1,3"},
      {"/x{,5}/", "xx", "0,0"},     {"/x{b}/", "xx", "0,0"},    {"/a{2,}/", "aaaa", "0,4"},
      {"/a{2,3}/", "aaaa", "0,3"},  {"/a{2,3}?/", "aaaa", "0,2"},
      {"/a{99999999999}/", "aaa", "-"},  // saturates: a{2147483647}
      {"/a{ 2}/", "aa", "0,2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.pattern, c.text), c.outcome) << c.pattern;

  CRegex re("/a{99999999999}/", kFlags);
  ASSERT_EQ(re.error, 0);
  // Node 0 is group 0's open, so the loop on a is node 1, with both bounds saturated.
  EXPECT_EQ(re.nodes[1].kind, kNodeCharLoop);
  EXPECT_EQ(re.nodes[1].min, 2147483647);
  EXPECT_EQ(re.nodes[1].max, 2147483647);
}

// A leading space is skipped, a sign is taken, and out-of-range values clamp to plus or minus
// 2147483647. pos ends on the last digit read, 10 for eleven digits, and stays 0 for b} and the
// empty string.
TEST(RegexCompile, ReadNumberSaturatesAndKeepsItsPositionRule) {
  struct {
    const char* text;
    int32_t value;
    int32_t pos;
  } cases[] = {
      {"12}", 12, 1},        {",5}", 0, 1},          {"b}", 0, 0},
      {" 7}", 7, 1},         {"-3}", -3, 1},         {"99999999999}", 2147483647, 10},
      {"-99999999999}", -2147483647, 11},            {"", 0, 0},
  };
  for (const auto& c : cases) {
    int32_t pos = 0;
    EXPECT_EQ(CRegex::ReadNumber(c.text, &pos), c.value) << c.text;
    EXPECT_EQ(pos, c.pos) << c.text;
  }
}

// An empty class never matches, and [^] matches any byte including newline. A reversed range adds
// nothing, so [z-ab] is b alone. \x takes one hex digit when the next is not one. Under x, spaces
// are dropped except inside a class or a \Q...\E quote.
TEST(RegexCompile, ClassesAndEscapes) {
  struct {
    const char* pattern;
    const char* text;
    const char* outcome;
  } cases[] = {
      {"/[\\](]/", "x(]", "1,2"},   {"/[^]/", "\n", "0,1"},     {"/[]/", "abc", "-"},
      {"/[a-c-e]+/", "xabcde", "1,6"},  {"/[z-a]/", "az", "-"},
      {"/[z-ab]+/", "zab", "2,3"},  {"/[\\n]/", "\nn", "1,2"},  {"/\\x4a\\x4A/", "JJ", "0,2"},
      {"/\\x4g/", "\x04g", "0,2"},  {"/\\Qa+(\\E*/", "a+((", "0,4"},
      {"/\\Qab\\E*/", "abbb", "0,4"},  {"/[a-]/", "-", "0,1"},  {"/[-a]/", "-", "0,1"},
      {"/[\\d-z]+/", "9-z", "0,3"},  {"/[a-\\]]/", "a]", "-"},  {"/\\e\\f\\n\\r\\t/", "\x1b\f\n\r\t", "0,5"},
      {"/a b/x", "ab", "0,2"},      {"/[ ]/x", " ", "0,1"},     {"/\\Q \\E/x", " ", "0,1"},
      {"/[^a]/", "ab", "1,2"},      {"/[^a]/i", "Ab", "1,2"},   {"/[A]/i", "a", "0,1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.pattern, c.text), c.outcome) << c.pattern;

  // A class of one byte compiles to a single-character node, and its negated, case-folded form to
  // a node kind of its own.
  CRegex single("/[b]/", kFlags);
  EXPECT_EQ(single.nodes[1].kind, kNodeChar);
  CRegex negated("/[^b]/i", kFlags);
  EXPECT_EQ(negated.nodes[1].kind, kNodeNotCharNoCase);
  CRegex reversed("/[z-ab]/", kFlags);  // the reversed range counts nothing
  EXPECT_EQ(reversed.nodes[1].kind, kNodeChar);
  EXPECT_EQ(reversed.nodes[1].value, 'b');
}

// Under i, letters and even a plain digit become no-case nodes holding the lower case. A digit
// inside \Q...\E or written as \x31 stays an exact-match node, while a quoted letter is still
// folded.
TEST(RegexCompile, LiteralKindsUnderIgnoreCase) {
  CRegex re("/A1\\Q2B\\E\\x31/i", kFlags);
  ASSERT_EQ(re.error, 0);
  EXPECT_EQ(re.nodes[1].kind, kNodeCharNoCase);
  EXPECT_EQ(re.nodes[1].value, 'a');
  EXPECT_EQ(re.nodes[2].kind, kNodeCharNoCase);  // a plain digit
  EXPECT_EQ(re.nodes[3].kind, kNodeChar);        // quoted, no other case
  EXPECT_EQ(re.nodes[4].kind, kNodeCharNoCase);
  EXPECT_EQ(re.nodes[4].value, 'b');
  EXPECT_EQ(re.nodes[5].kind, kNodeChar);  // escaped, no other case
}

// Both passes read through one reader: these once made the compile pass
// write past the node list.
TEST(RegexCompile, PassesAgreeOnQuotesAndClasses) {
  for (int i = 0; i < 100; i++) {
    CRegex quoted("/\\Q\\\\E[aaaa]/", kFlags);
    ASSERT_EQ(quoted.error, 0);
    EXPECT_EQ(Outcome(quoted, "\\\\E[aaaa]"), "0,9");
    EXPECT_EQ(Outcome(quoted, "E[aaaa]"), "-");
    CRegex cls("/[a-\\]]/", kFlags);
    ASSERT_EQ(cls.error, 0);
    EXPECT_EQ(Outcome(cls, "]"), "-");
  }
  CRegex quoted("/\\Q\\\\E[aaaa]/", kFlags);
  // Three nodes for group 0 and the end, plus one per character of the nine-character quoted text
  // that matched at 0,9.
  EXPECT_EQ(quoted.nodeCount, 3 + 9);
}

// A reference to a group not yet closed, and \0, compile but never match; maxBackRef holds the
// highest group referenced.
TEST(RegexCompile, BackReferences) {
  EXPECT_EQ(Outcome("/\\1(a)/", "aa"), "-");  // compiles, never matches
  CRegex re("/(a)(b)\\2\\1/", kFlags);
  EXPECT_EQ(re.maxBackRef, 2);
  EXPECT_EQ(Outcome(re, "xabba"), "1,5 1,2 2,3");
  CRegex zero("/(a)\\0/", kFlags);
  ASSERT_EQ(zero.error, 0);
  EXPECT_EQ(Outcome(zero, "aa"), "-");
}

// The table marks each byte that can start a match and is built only with the optimize flag or the
// o option. An alternative that can match empty, as in a*|b or x?, turns it off. Under i both
// cases are marked, and because a* may match nothing, \d's digits count too.
TEST(RegexCompile, FirstCharacterTable) {
  CRegex alt("/a|b|c/", kFlags);
  EXPECT_EQ(alt.firstCharsValid, 1);
  int marked = 0;
  for (int c = 0; c < 256; c++) marked += alt.firstChars[c];
  EXPECT_EQ(marked, 3);
  EXPECT_TRUE(alt.firstChars['a'] && alt.firstChars['b'] && alt.firstChars['c']);

  EXPECT_EQ(CRegex("/a*|b/", kFlags).firstCharsValid, 0);
  EXPECT_EQ(CRegex("/x?/", kFlags).firstCharsValid, 0);
  EXPECT_EQ(CRegex("/abc/", kRegexPerlForm).firstCharsValid, 0);  // no o flag
  EXPECT_EQ(CRegex("/abc/o", kRegexPerlForm).firstCharsValid, 1);

  CRegex loops("/a*\\d+/i", kFlags);
  ASSERT_EQ(loops.firstCharsValid, 1);
  EXPECT_TRUE(loops.firstChars['a'] && loops.firstChars['A'] && loops.firstChars['7']);
  EXPECT_FALSE(loops.firstChars['b']);
}

// The case and type tables are fixed: byte 0xE9 has no upper case and no type whatever the host
// locale, and the class counts hold the same numbers everywhere.
TEST(RegexCompile, TablesIgnoreTheHostLocale) {
  CRegex re;
  EXPECT_EQ(re.upperCase[0xe9], 0xe9);
  EXPECT_EQ(re.charType[0xe9], 0);
  EXPECT_EQ(re.classCounts[0], 10);
  EXPECT_EQ(re.classCounts[1], 6);
  EXPECT_EQ(re.classCounts[2], 63);
  EXPECT_EQ(re.classCounts[3], 26);
  EXPECT_EQ(re.classCounts[4], 26);
  EXPECT_EQ(re.classCounts[5], 52);
}

TEST(RegexCompile, HighBytesInRanges) {
  // From "a" to the raw byte 0xE9: no negative index, no wrap.
  const char pattern[] = {'/', '[', 'a', '-', '\xe9', ']', '/', 0};
  // Range bounds are read as unsigned bytes, so [a-\xe9] covers z and 0xE9 but not 0xEA or A.
  CRegex re(pattern, kFlags);
  ASSERT_EQ(re.error, 0);
  EXPECT_EQ(Outcome(re, "z"), "0,1");
  EXPECT_EQ(Outcome(re, "\xe9"), "0,1");
  EXPECT_EQ(Outcome(re, "\xea"), "-");
  EXPECT_EQ(Outcome(re, "A"), "-");
  // With i, 0xE0 lies in the range, so the match ends after one byte.
  const char folded[] = {'/', '[', 'a', '-', '\xe9', ']', '/', 'i', 0};
  EXPECT_EQ(Outcome(folded, "\xe0Z"), "0,1");
}

}  // namespace
