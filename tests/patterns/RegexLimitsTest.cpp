// The work limits of a match, constant stack use, and concurrent matching of
// shared patterns.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "RegexTestUtil.h"
#include "patterns/CRegex.h"
#include "patterns/Wildcard.h"

namespace {

constexpr int32_t kFlags = kRegexPerlForm | kRegexOptimize;

std::string AbText() {
  std::string text;
  for (int i = 0; i < 100 * 1024 / 2; i++) text += "ab";
  return text + "c";
}

TEST(RegexLimits, ExponentialPatternGivesUp) {
  int32_t err = -1;
  EXPECT_EQ(Outcome("/^(a+)+$/", std::string(40, 'a') + "b", 10, &err), "-");
  EXPECT_EQ(err, kRegexGaveUp);
  // A match that succeeds within the budget reports no error.
  EXPECT_EQ(Outcome("/^(a+)+$/", std::string(40, 'a'), 10, &err), "0,40 0,40");
  EXPECT_EQ(err, 0);
}

TEST(RegexLimits, LongAlternationLoopMatches) {
  const std::string text = AbText();
  int32_t err = -1;
  const std::string expect = "0," + std::to_string(text.size()) + " " +
                             std::to_string(text.size() - 2) + "," +
                             std::to_string(text.size() - 1);
  EXPECT_EQ(Outcome("/(a|b)*c/", text, 10, &err), expect);
  EXPECT_EQ(err, 0);
}

TEST(RegexLimits, StackEntryBudget) {
  // Every repetition of the group keeps entries: far past the entry budget.
  int32_t err = -1;
  EXPECT_EQ(Outcome("/(?:(a)|b)*c/", std::string(600000, 'a') + "c", 10, &err), "-");
  EXPECT_EQ(err, kRegexGaveUp);
}

TEST(RegexLimits, MatchOverALengthReadsEveryByteAndReportsItsWork) {
  // The length-taking match reads NUL bytes as any other byte and stops at
  // the length; its report says whether it gave up and how much it did.
  const std::string nul("ok\0 Error", 9);
  struct Case {
    const char* pattern;
    std::string text;
    size_t length;
    std::string outcome;
    int32_t error;
    bool fullBudget;  // the steps reported are the whole budget
  } cases[] = {
      {"/Error/", nul, nul.size(), "4,9", 0, false},
      {"/ok.{2}E/s", nul, nul.size(), "0,5", 0, false},
      {"/Error/", nul, 5, "-", 0, false},        // the length ends the text
      {"/o$/", std::string("xo\0b", 4), 2, "1,2", 0, false},  // the subject ends there
      {"/^(a+)+$/", std::string(40, 'a') + "b", 41, "-", kRegexGaveUp, true},
      {"/(?:(a)|b)*c/", std::string(600000, 'a') + "c", 600001, "-", kRegexGaveUp, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    CRegex re;
    ASSERT_TRUE(re.Compile(c.pattern, kFlags));
    RegexMatch m[10];
    int32_t count = 1;
    RegexMatchReport report;
    const int32_t found = re.Match(c.text.data(), c.length, m, &count, &report);
    EXPECT_EQ(found ? std::to_string(m[0].start) + "," + std::to_string(m[0].end) : "-",
              c.outcome);
    EXPECT_EQ(report.error, c.error);
    EXPECT_GT(report.steps, 0);
    EXPECT_EQ(report.steps == CRegex::kMaxSteps, c.fullBudget) << report.steps;
  }
  // The NUL-terminated form stops at the first NUL.
  EXPECT_EQ(Outcome("/Error/", nul), "-");
}

// Runs body on a thread with a 256 KiB stack.
void OnSmallStack(const std::function<void()>& body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(RegexLimits, ConstantStackOnASmallThread) {
  OnSmallStack([] {
    const std::string nested = "/" + std::string(255, '(') + "a" + std::string(255, ')') + "+/";
    EXPECT_NE(Outcome(nested.c_str(), "aaa"), "-");

    std::string big = "/";
    for (int i = 0; i < 64 * 1024 / 8; i++) big += "(?:a|b)*";
    big += "c/";
    CRegex re(big.c_str(), kFlags);
    EXPECT_EQ(re.error, 0);
    EXPECT_EQ(Outcome(re, "ababc"), "0,5");

    int32_t err = -1;
    EXPECT_EQ(Outcome("/^(a+)+$/", std::string(40, 'a') + "b", 10, &err), "-");
    EXPECT_EQ(err, kRegexGaveUp);
    EXPECT_NE(Outcome("/(a|b)*c/", AbText(), 10, &err), "-");
    EXPECT_EQ(err, 0);

    std::string stars;
    for (int i = 0; i < 250; i++) stars += "*a";
    stars += "b";
    EXPECT_EQ(WildcardMatch(std::string(255, 'a').c_str(), stars.c_str(), 1), 0);
    EXPECT_EQ(WildcardMatch((std::string(300, 'a') + "b").c_str(), stars.c_str(), 1), 1);
  });
}

// Shared compiled patterns matched from 8 threads give the results of one.
TEST(RegexLimits, ConcurrentMatchesOfSharedPatterns) {
  const char* patterns[] = {"/(?<=a)b+/",       "/(?<!x)(\\w+)\\s+\\1/i", "/(a|b)*c/",
                            "/(?:(a)|b(c)?)+d/", "/<title>(.*?)<\\/title>/i", "/(?=(\\d+))\\d{2}/"};
  const char* texts[] = {"xabbb ab", "say Hey hey now", "ababc", "abcabd",
                         "<TITLE>x</title>", "a12345", "none here"};
  std::vector<CRegex*> res;
  for (const char* p : patterns) res.push_back(new CRegex(p, kFlags));
  std::vector<std::string> expected;
  for (CRegex* re : res) {
    for (const char* t : texts) expected.push_back(Outcome(*re, t));
  }
  int32_t matched = 0;
  for (const std::string& e : expected) matched += e != "-";
  EXPECT_GE(matched, 8);
  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; i++) {
        const size_t r = static_cast<size_t>((i + t) % res.size());
        const size_t x = static_cast<size_t>((i * 7 + t) % 7);
        if (Outcome(*res[r], texts[x]) != expected[r * 7 + x]) mismatches[static_cast<size_t>(t)]++;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; t++) EXPECT_EQ(mismatches[static_cast<size_t>(t)], 0);
  for (CRegex* re : res) delete re;
}

}  // namespace
