// Wildcard patterns, their sets, and the ";"-separated pattern list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "patterns/CPatternList.h"
#include "patterns/CPtrArray.h"
#include "patterns/Wildcard.h"
#include "WildcardOracle.h"

namespace {

// One table row: the text, the pattern, the case flag (nonzero compares exactly, zero folds ASCII
// letters) and the answer WildcardMatch must give, 1 for a match and 0 for none.
struct WildCase {
  const char* text;
  const char* pattern;
  int32_t caseSensitive;
  int32_t result;
};

// The rows pin down the edge cases. An empty text never matches, not even "*". An empty pattern
// matches any non-empty text. A reversed range such as "[c-a]" covers a to c. "[a-]", "[-a]",
// "[a-b-c]", "[]", "[!]", "[]]" and an unclosed "[a" match nothing here. "*.example.com" needs at
// least one character before the dot.
const WildCase kCases[] = {
    {"", "*", 1, 0},         {"", "", 1, 0},          {"x", "", 1, 1},
    {"a", "a*", 1, 1},       {"a", "a*b", 1, 0},      {"a", "*a", 1, 1},
    {"x", "**", 1, 1},       {"a", "a?", 1, 0},       {"ab", "a?", 1, 1},
    {"bx", "[a-c]x", 1, 1},  {"dx", "[a-c]x", 1, 0},  {"dx", "[!a-c]x", 1, 1},
    {"b", "[c-a]", 1, 1},    {"a", "[a-]", 1, 0},     {"a", "[-a]", 1, 0},
    {"b", "[a-b-c]", 1, 0},  {"a", "[]", 1, 0},       {"a", "[!]", 1, 0},
    {"web01", "WEB*", 0, 1}, {"web01", "WEB*", 1, 0}, {"b", "[ABC]", 0, 1},
    {"host.example.com", "*.example.com", 1, 1},      {"example.com", "*.example.com", 1, 0},
    {"a]", "[]]", 1, 0},     {"abc", "a[bx]c", 1, 1}, {"abc", "*c", 1, 1},
    {"abcbc", "*bc", 1, 1},  {"abcbd", "*bc", 1, 0},  {"ab", "*?", 1, 1},
    {"a", "[a", 1, 0},       {"xaxb", "*a*b", 1, 1},  {"xaxb", "*a*c", 1, 0},
};

// Each failure prints its text, pattern and flag, so the failing row can be found among the
// others.
TEST(Wildcard, Cases) {
  for (const WildCase& c : kCases) {
    EXPECT_EQ(WildcardMatch(c.text, c.pattern, c.caseSensitive), c.result)
        << "\"" << c.text << "\" ~ \"" << c.pattern << "\" cs=" << c.caseSensitive;
  }
  // A null text never matches, while a null pattern answers like an empty one and matches any
  // non-empty text.
  EXPECT_EQ(WildcardMatch(nullptr, "*", 1), 0);
  EXPECT_EQ(WildcardMatch("a", nullptr, 1), 1);
}

// ParseWildcardSet writes the expanded members into out and the count into size, sets negated, and
// returns the position after "]". For "[c-a]x" that is set + 5, the 'x'. The reversed range comes
// out ascending as "abc", NUL-terminated for EXPECT_STREQ.
TEST(Wildcard, ParseSet) {
  char out[300];
  int32_t size = 300;
  int32_t negated = -1;
  const char* set = "[c-a]x";
  EXPECT_EQ(ParseWildcardSet(set, out, &size, &negated), set + 5);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(size, 3);
  EXPECT_EQ(negated, 0);
  // size is both the capacity going in and the count coming out, so each call needs it reset
  // first.
  size = 300;
  EXPECT_NE(ParseWildcardSet("[!xyz]", out, &size, &negated), nullptr);
  EXPECT_STREQ(out, "xyz");
  EXPECT_EQ(negated, 1);

  // A set longer than the buffer holds is malformed, and so is a match on it.
  std::string longSet = "[" + std::string(299, 'q') + "]";
  // Members count against the capacity even when they repeat: 299 'q's fit in 300, but 300 'q's
  // make the parse return nullptr.
  size = 300;
  EXPECT_NE(ParseWildcardSet(longSet.c_str(), out, &size, &negated), nullptr);
  std::string tooLong = "[" + std::string(300, 'q') + "]";
  size = 300;
  EXPECT_EQ(ParseWildcardSet(tooLong.c_str(), out, &size, &negated), nullptr);
  // A set that cannot be parsed makes the whole match fail, while the 299-member set still matches
  // "q".
  EXPECT_EQ(WildcardMatch("q", tooLong.c_str(), 1), 0);
  EXPECT_EQ(WildcardMatch("q", longSet.c_str(), 1), 1);
  // Capacity is checked against the expanded members, not the pattern text: "[a-e]" yields five
  // members, one more than 4.
  size = 4;
  EXPECT_EQ(ParseWildcardSet("[a-e]", out, &size, &negated), nullptr);
}

// '\xe9' is taken as the unsigned byte 233, so the range runs from 97 to 233: 233 - 97 + 1 = 137
// members, none of them NUL, so strlen equals size. 'z' lies inside the range and 0xea lies past
// it, even without case. 'A' (65) lies below 'a' when case counts.
TEST(Wildcard, HighByteRangeHoldsNoNul) {
  const char pattern[] = {'[', 'a', '-', '\xe9', ']', 0};
  char out[300];
  int32_t size = 300;
  int32_t negated = 0;
  ASSERT_NE(ParseWildcardSet(pattern, out, &size, &negated), nullptr);
  EXPECT_EQ(size, 0xe9 - 'a' + 1);
  EXPECT_EQ(strlen(out), static_cast<size_t>(size));
  EXPECT_EQ(WildcardMatch("z", pattern, 1), 1);
  EXPECT_EQ(WildcardMatch("\xe9", pattern, 1), 1);
  EXPECT_EQ(WildcardMatch("\xea", pattern, 0), 0);
  EXPECT_EQ(WildcardMatch("A", pattern, 1), 0);
}

// Ten "*a" runs and then "*b", tried against 255 'a's with no 'b'. Trying every split of the stars
// would take far too long, so this row expects a prompt 0, and the same text with a 'b' appended
// must give 1.
TEST(Wildcard, ManyStarsFailQuickly) {
  std::string stars;
  for (int i = 0; i < 10; i++) stars += "*a";
  stars += "*b";
  EXPECT_EQ(WildcardMatch(std::string(255, 'a').c_str(), stars.c_str(), 1), 0);
  EXPECT_EQ(WildcardMatch((std::string(255, 'a') + "b").c_str(), stars.c_str(), 1), 1);
}

// Collects every string made of 0 to maxLen tokens, built length by length, where each level
// extends the one before it. With 6 tokens and maxLen 5 that is 1+6+36+216+1296+7776 = 9331
// strings; with 3 tokens it is 364.
void AllStrings(const std::vector<std::string>& tokens, size_t maxLen, std::vector<std::string>* out) {
  std::vector<std::string> level = {""};
  out->push_back("");
  for (size_t len = 1; len <= maxLen; len++) {
    std::vector<std::string> next;
    for (const std::string& s : level) {
      for (const std::string& t : tokens) next.push_back(s + t);
    }
    out->insert(out->end(), next.begin(), next.end());
    level.swap(next);
  }
}

TEST(Wildcard, ExhaustiveAgainstRecursiveOracle) {
  std::vector<std::string> patterns;
  std::vector<std::string> texts;
  // A bracket token counts as one token, so patterns can be up to 25 characters long. The 'A' in
  // the texts exercises case folding against 'a' and the sets.
  AllStrings({"a", "b", "*", "?", "[a-b]", "[!a]"}, 5, &patterns);
  AllStrings({"a", "b", "A"}, 5, &texts);
  int64_t compared = 0;
  int64_t mismatches = 0;
  for (const std::string& p : patterns) {
    for (const std::string& t : texts) {
      for (int32_t cs = 0; cs <= 1; cs++) {
        const int32_t want = WildcardOracle(t.c_str(), p.c_str(), cs);
        const int32_t got = WildcardMatch(t.c_str(), p.c_str(), cs);
        compared++;
        // Every mismatch is counted, but only the first ten are reported so the output stays
        // readable.
        if (want != got && mismatches++ < 10) {
          ADD_FAILURE() << "\"" << t << "\" ~ \"" << p << "\" cs=" << cs << ": " << got;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // 9331 patterns × 364 texts × 2 flags = 6,792,968 comparisons. This check fails if the
  // generators ever shrink the search.
  EXPECT_GT(compared, 1000000);
}

// The text is split at ';'. A trailing blank is kept, so "a " stays "a " and does not match "a".
// The second argument of MatchAny is the case flag, so "B" matches "b" with 0.
TEST(PatternList, SplitsAndMatches) {
  CPatternList list("a ;b");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_STREQ(list.Pattern(0), "a ");
  EXPECT_STREQ(list.Pattern(1), "b");
  EXPECT_EQ(list.MatchAny("a", 0), 0);
  EXPECT_EQ(list.MatchAny("B", 0), 1);
  EXPECT_EQ(list.MatchAny("a ", 1), 1);

  // With no patterns at all, MatchAny answers 1 for any text.
  list.SetText(";");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.MatchAny("anything", 0), 1);
  // Text made only of blanks, and a null text, both give an empty list.
  list.SetText("  ");
  EXPECT_EQ(list.Count(), 0);
  list.SetText(nullptr);
  EXPECT_EQ(list.Count(), 0);

  // Leading blanks are dropped, and pieces that are empty or only blank are skipped, which leaves
  // "*.local", "10.0.0.*" and "localhost".
  list.SetText(" *.local; ;10.0.0.*;;localhost");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_STREQ(list.Pattern(0), "*.local");
  EXPECT_EQ(list.MatchAny("printer.LOCAL", 0), 1);
  EXPECT_EQ(list.MatchAny("printer.LOCAL", 1), 0);
  EXPECT_EQ(list.MatchAny("10.0.0.7", 0), 1);
  EXPECT_EQ(list.MatchAny("example.com", 0), 0);
}

// 600 entries force the storage to grow more than once. After Clear the list can be filled again,
// and AddPattern copies only the given length: "xyz" with 2 gives "xy".
TEST(PatternList, GrowsPastOneStepAndClearKeepsStorage) {
  std::string text;
  for (int i = 0; i < 600; i++) text += "h" + std::to_string(i) + ";";
  CPatternList list(text.c_str());
  ASSERT_EQ(list.Count(), 600);
  EXPECT_STREQ(list.Pattern(599), "h599");
  EXPECT_EQ(list.MatchAny("h512", 1), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  list.AddPattern("xyz", 2);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_STREQ(list.Pattern(0), "xy");
}

// Routes CByteBuffer storage through global new and delete while counting the calls, so the test
// can see each growth and each release.
class CountingAllocator : public CByteBuffer::Allocator {
 public:
  void* Alloc(int32_t count) override {
    allocs++;
    return ::operator new(static_cast<size_t>(count));
  }
  void Free(void* storage) override {
    frees++;
    ::operator delete(storage);
  }
  int allocs = 0;
  int frees = 0;
};

// With a step of 256, the first Add allocates 256 slots. The 257th Add allocates 512 and frees the
// old block, which gives 2 allocations and 1 free. Leaving the scope frees the last block, which
// makes 2 frees.
TEST(PtrArray, GrowsByStepThroughItsAllocator) {
  CountingAllocator alloc;
  {
    CPtrArray array(&alloc);
    int dummy = 0;
    for (int i = 0; i < 257; i++) ASSERT_EQ(array.Add(&dummy), 1);
    EXPECT_EQ(array.count, 257);
    EXPECT_EQ(array.capacity, 512);
    EXPECT_EQ(alloc.allocs, 2);
    EXPECT_EQ(alloc.frees, 1);
  }
  EXPECT_EQ(alloc.frees, 2);
  // A default array owns no storage until its first Add and grows by 256.
  CPtrArray plain;
  EXPECT_EQ(plain.items, nullptr);
  EXPECT_EQ(plain.growStep, 256);
}

}  // namespace
