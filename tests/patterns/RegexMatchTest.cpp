// Matching: the search, the node kinds, captures, look-arounds and the
// result array.
#include <gtest/gtest.h>

#include <string>

#include "RegexTestUtil.h"
#include "patterns/CRegex.h"
#include "tests/CaseName.h"

namespace {

constexpr int32_t kFlags = kRegexPerlForm | kRegexOptimize;

struct MatchCase {
  const char* pattern;
  const char* text;
  const char* outcome;  // see Outcome: "-" for no match
};

class RegexMatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatchTable, Outcome) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(Outcome(c.pattern, c.text), c.outcome) << c.pattern << " on \"" << c.text << "\"";
}

const MatchCase kEdgeCases[] = {
    {"/a$/m", "a\r\nb", "0,3"},
    {"/a$/", "a\nb", "-"},
    {"/$/", "abc", "-"},
    {"/$/", "", "0,0"},
    {"/^b/m", "a\nb", "2,3"},
    {"/\\bx/", "x", "0,1"},
    {"/x\\B/", "x xy", "2,3"},
    {"/(a)*ab/", "aab", "0,3 0,1"},
    {"/x[^;]*y/", "x12y", "0,4"},
    {"/(a|b)*?c/", "bbc", "0,3 1,2"},
    {"/(?<!a)b/", "b", "0,1"},
    {"/(?<=a)b/", "b", "-"},
    {"/(?=x|a)a/", "a", "0,1"},
    {"/.{1,2}/s", "abc", "0,2"},
    {"/(a)\\1{0,1}/", "aaa", "0,2 0,1"},
    {"/(a)\\1*?$/", "aaa", "0,3 0,1"},
    {"/()\\1*x/", "x", "0,1 0,0"},
    {"/\\d+A+/", "12AA", "0,4"},
    {"/\\d+a+/i", "12AA", "0,4"},
    {"/a\\Ob|ac/", "ac", "-"},
    {"/ab|ac/", "ac", "0,2"},
    {"/(a|b)*c/", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", "0,41 39,40"},
    // Captures: every entry is unset or the last completed pass on the
    // successful path.
    {"/(a)|b/", "b", "0,1 -1,-1"},
    {"/(a)x|ab/", "ab", "0,2 -1,-1"},
    {"/(?:a(b)?)+/", "aba", "0,3 -1,-1"},
    {"/(?:(?=(a))ab|ac)/", "ac", "0,2 -1,-1"},
    {"/(?:(b)|a)*/", "ba", "0,2 0,1"},
    {"/(?!(a)b)a/", "ac", "0,1 -1,-1"},
    {"/(?=(a))a/", "a", "0,1 0,1"},
    {"/(a)*?b/", "aab", "0,3 1,2"},
    {"/(a)??b/", "b", "0,1 -1,-1"},
    {"/(?:(a)|(b))+/", "ab", "0,2 0,1 1,2"},
    {"/(a*)+b/", "aab", "0,3 2,2"},
    // Look-behinds step back only over what takes a character.
    {"/(?<=\\ba)b/", "ab", "1,2"},
    {"/a(?<=a\\b)/", "a b", "0,1"},
    {"/(?<=^a)b/", "ab", "1,2"},
    {"/(?<!^)b/", "bb", "1,2"},
    {"/(?<=ab)c/", "abc", "2,3"},
    {"/(?<![a-c])d/", "cdxd", "3,4"},
    // A lazy group tries its alternatives in order; a back-reference inside
    // its own group sees the last completed pass.
    {"/(?:(a)|a)*?b/", "ab", "0,2 0,1"},
    {"/(a|b\\1)+/", "aba", "0,3 1,3"},
    {"/^(?:(a)|b\\1)+$/", "aba", "0,3 0,1"},
    // A repetition that takes nothing counts toward the required ones, and an
    // optional back-reference to an unset group takes nothing.
    {"/(?:a|\\b){2}/", "aA", "0,1"},
    {"/(a)?\\1?b/", "b", "0,1 -1,-1"},
    // Repetition bounds of lazy groups hold.
    {"/^(?:a)??b/", "aab", "-"},
    {"/^(?:a){2,3}?b/", "aaaab", "-"},
    {"/^(?:a){2,3}?b/", "aaab", "0,4"},
    {"/^(?:ab){2}$/", "abab", "0,4"},
    {"/(?:a|b){2,}?c/", "abbc", "0,4"},
    // Anchors, dots and classes.
    {"/^a/", "ba", "-"},
    {"/\\Aa\\Z/", "a", "0,1"},
    {"/a.c/", "a\nc", "-"},
    {"/a.c/s", "a\nc", "0,3"},
    {"/\\w+/", "  ab_9 ", "2,6"},
    {"/\\W\\S\\D/", "a bc", "1,4"},
    {"/\\u\\l/", "aBc", "1,3"},
    {"/\\I+/", "ab12c", "2,4"},
    {"/[\\d\\s]+/", "a1 2b", "1,4"},
    {"/[^\\d]+/", "12ab3", "2,4"},
    {"/a[^b]c/i", "aBc ADC", "4,7"},
    {"/[a-c]+/i", "xAbC", "1,4"},
    {"/abc/i", "xaBC", "1,4"},
    {"/a*?b/", "aab", "0,3"},
    {"/a+?/", "aaa", "0,1"},
    {"/[ab]*?c/", "abc", "0,3"},
    {"/x*/", "ab", "0,0"},
    {"/(a)(b)?(c)/", "ac", "0,2 0,1 -1,-1 1,2"},
    {"/(\\w+)\\s\\1/", "hey hey", "0,7 0,3"},
    {"/(a+)\\1/i", "aAa", "0,2 0,1"},
    {"/(ab)\\1+/", "ababab", "0,6 0,2"},
    {"/(ab)\\1+?/", "ababab", "0,4 0,2"},
    {"/(a)|\\1b/", "b", "-"},
};

INSTANTIATE_TEST_SUITE_P(Edges, RegexMatchTable, ::testing::ValuesIn(kEdgeCases),
    casename::Of(&MatchCase::pattern));

TEST(RegexMatch, NegativeLookBehindGivesTheSameResultOnEveryCall) {
  CRegex re("/(?<!a)b/", kFlags);
  for (int i = 0; i < 3; i++) EXPECT_EQ(Outcome(re, "b"), "0,1");
  for (int i = 0; i < 3; i++) EXPECT_EQ(Outcome(re, "ab"), "-");
}

TEST(RegexMatch, CountAndUnusedEntries) {
  CRegex re("/(a)(b)/", kFlags);
  RegexMatch m[10];
  for (auto& e : m) e = {5, 5};
  int32_t count = 10;
  ASSERT_EQ(re.Match("ab", m, &count), 1);
  EXPECT_EQ(count, 3);
  for (int i = 3; i < 10; i++) {
    EXPECT_EQ(m[i].start, -1);
    EXPECT_EQ(m[i].end, -1);
  }
  // A smaller array keeps fewer groups.
  count = 2;
  ASSERT_EQ(re.Match("ab", m, &count), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(m[1].start, 0);
}

TEST(RegexMatch, BackReferenceBeyondTheArrayIsError10) {
  std::string pattern = "/";
  for (int i = 0; i < 12; i++) pattern += "(a)";
  pattern += "\\11/";
  CRegex re(pattern.c_str(), kFlags);
  ASSERT_EQ(re.error, 0);
  int32_t err = -1;
  EXPECT_EQ(Outcome(re, std::string(13, 'a'), 10, &err), "-");
  EXPECT_EQ(err, kRegexArrayTooSmall);
  EXPECT_EQ(re.error, 0);  // nothing reaches the pattern
  EXPECT_NE(Outcome(re, std::string(13, 'a'), 16, &err), "-");
  EXPECT_EQ(err, 0);
}

TEST(RegexMatch, EndTrimmingKeepsResults) {
  // The range ends after the last "b"; \b and $ still see the real text.
  EXPECT_EQ(Outcome("/a+b/", "aab aab xx"), "0,3");
  EXPECT_EQ(Outcome("/a.*b/", "a-b-b--"), "0,5");
  EXPECT_EQ(Outcome("/x[0-9]+/", "x1 x22 yy"), "0,2");
  EXPECT_EQ(Outcome("/(ab)/", "zzab"), "2,4 2,4");
  EXPECT_EQ(Outcome("/a\\d+/", "a1a2bbb"), "0,2");
}

TEST(RegexMatch, ValidEntriesWhateverThePath) {
  const char* patterns[] = {"/(a|ab)(c|bcd)(d*)/", "/((a)|b)+/", "/(a*)*b/", "/(?:(a)|b|(c))*d/",
                            "/((a)b|a(c))+x/"};
  const char* texts[] = {"abcd", "abab", "aaab", "acbad", "abacab", "ab", "xyz"};
  for (const char* p : patterns) {
    CRegex re(p, kFlags);
    ASSERT_EQ(re.error, 0) << p;
    for (const char* t : texts) {
      RegexMatch m[10];
      int32_t count = 10;
      if (!re.Match(t, m, &count)) continue;
      const int32_t len = static_cast<int32_t>(strlen(t));
      for (int32_t g = 0; g < count; g++) {
        const bool unset = m[g].start == -1 && m[g].end == -1;
        const bool valid = 0 <= m[g].start && m[g].start <= m[g].end && m[g].end <= len;
        EXPECT_TRUE(unset || valid) << p << " on " << t << " group " << g;
      }
    }
  }
}

}  // namespace
