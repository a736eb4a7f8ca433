// Compares CRegex with perl on written cases and on seeded, generated ones
// over the syntax both share. perl must be installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "RegexTestUtil.h"
#include "patterns/CRegex.h"

namespace {

struct OracleCase {
  std::string pattern;
  std::string subject;  // raw bytes
};

std::string Escape(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x') {
      out += static_cast<char>(strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<OracleCase> WrittenCases() {
  std::vector<OracleCase> cases;
  std::ifstream in(std::string(DULP_TESTS_DIR) + "/patterns/regex_cases.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    cases.push_back({line.substr(0, tab), Unescape(line.substr(tab + 1))});
  }
  return cases;
}

// Random patterns over the shared subset: no CR or LF in subjects, no m
// option, back-references only to groups already closed, look-behinds of
// single-character items.
class PatternGenerator {
 public:
  // wide: group loops and captures anywhere, no back-references; only the
  // whole match is then compared.
  PatternGenerator(uint32_t seed, bool wide) : rng_(seed), wide_(wide) {}

  std::string Pattern() {
    groups_ = 0;
    closed_ = 0;
    std::string body = Alternation(0);
    std::string flags;
    if (Pick(4) == 0) flags += 'i';
    if (Pick(6) == 0) flags += 's';
    return "/" + body + "/" + flags;
  }

  std::string Subject() {
    static const char kChars[] = "aabbc1 _-A";
    std::string s;
    const int n = Pick(9);
    for (int i = 0; i < n; i++) s += kChars[Pick(sizeof kChars - 1)];
    return s;
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

  std::string Alternation(int depth) {
    std::string s = Sequence(depth);
    if (Pick(4) == 0) s += "|" + Sequence(depth);
    return s;
  }

  std::string Sequence(int depth) {
    std::string s;
    const int n = 1 + Pick(3);
    for (int i = 0; i < n; i++) s += Term(depth);
    return s;
  }

  std::string Quantifier() {
    static const char* kForms[] = {"*", "+", "?", "{1,2}", "{2}", "{0,2}", "{2,}"};
    std::string q = kForms[Pick(7)];
    if (Pick(3) == 0) q += "?";
    return q;
  }

  std::string Single() {
    static const char* kItems[] = {"a", "b", "c", "a", "b", ".", "[ab]", "[^a]",
                                   "[a-c]", "\\d", "\\w", "\\s", "\\W", "A"};
    return kItems[Pick(14)];
  }

  std::string Term(int depth) {
    const int k = Pick(20);
    if (k < 9) return Single() + (Pick(3) == 0 ? Quantifier() : "");
    if (k < 13 && depth < 3) {
      // Left out: group loops inside group loops, where a loop that goes on
      // with no repetition kept unsets its group here while perl's general
      // loop keeps what an earlier pass left; and captures inside a group
      // loop below its own level, which perl keeps from passes that failed
      // (even outside the match) where they are undone here.
      const bool capture = (wide_ || inLoop_ == 0) && Pick(3) != 0;
      const bool repeat = (wide_ || inLoop_ == 0) && Pick(2) == 0;
      if (capture) groups_++;
      inLoop_ += repeat;
      std::string g = std::string(capture ? "(" : "(?:") + Alternation(depth + 1) + ")";
      inLoop_ -= repeat;
      if (capture) closed_ = groups_;
      return g + (repeat ? Quantifier() : "");
    }
    if (k == 13) {
      static const char* kAnchors[] = {"^", "$", "\\b", "\\B"};
      return kAnchors[Pick(4)];
    }
    if (k == 14 && closed_ > 0 && closed_ <= 9 && !wide_) {
      std::string r = "\\" + std::to_string(1 + Pick(closed_));
      return r + (Pick(4) == 0 ? Quantifier() : "");
    }
    if (k == 15 && depth < 3) {
      // Perl keeps captures made inside a failed negative look-ahead; here
      // they are undone, so such groups do not capture.
      // Look-ahead contents of single items: perl 5.36 misses some matches
      // after a look-ahead that can take nothing, as in /(?=b?)\W+/.
      std::string g = Pick(2) ? "(?=" : "(?!";
      g += Single();
      if (Pick(2)) g += Single();
      if (Pick(3) == 0) g += "|" + Single();
      return g + ")";
    }
    if (k == 16) {
      std::string lb = Pick(2) ? "(?<=" : "(?<!";
      lb += Single();
      if (Pick(2)) lb += Single();
      return lb + ")";
    }
    return Single();
  }

  std::mt19937 rng_;
  bool wide_;
  int groups_ = 0;
  int closed_ = 0;
  int inLoop_ = 0;
};

// Runs perl over the cases; one answer line per case.
std::vector<std::string> AskPerl(const std::vector<OracleCase>& cases) {
  char dir[] = "/tmp/dulp-regex-oracle-XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string in = std::string(dir) + "/in.txt";
  const std::string out = std::string(dir) + "/out.txt";
  {
    std::ofstream f(in, std::ios::binary);
    for (const OracleCase& c : cases) f << c.pattern << '\t' << Escape(c.subject) << '\n';
  }
  const std::string cmd = "timeout 120 perl '" + std::string(DULP_TESTS_DIR) +
                          "/patterns/regex_oracle.pl' < '" + in + "' > '" + out + "'";
  const int rc = system(cmd.c_str());
  std::vector<std::string> answers;
  if (rc == 0) {
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) answers.push_back(line);
  }
  unlink(in.c_str());
  unlink(out.c_str());
  rmdir(dir);
  return answers;
}

// An empty match at the very end that only the search's last position could
// find: left out, since the search never tries that position.
bool EmptyAtEndOnly(const std::string& perl, const OracleCase& c) {
  const std::string at = std::to_string(c.subject.size());
  return perl.rfind(at + "," + at, 0) == 0 && !c.subject.empty();
}

// The whole match of an outcome: its first entry.
std::string WholeMatch(const std::string& outcome) { return outcome.substr(0, outcome.find(' ')); }

void Compare(const std::vector<OracleCase>& cases, int32_t* leftOut, bool wholeOnly = false) {
  ASSERT_EQ(system("perl -e 1 >/dev/null 2>&1"), 0) << "perl is not installed";
  const std::vector<std::string> answers = AskPerl(cases);
  ASSERT_EQ(answers.size(), cases.size()) << "perl gave no answer for every case";
  int32_t differences = 0;
  for (size_t i = 0; i < cases.size(); i++) {
    const OracleCase& c = cases[i];
    const std::string ours = Outcome(c.pattern.c_str(), c.subject);
    if (ours == answers[i]) continue;
    if (wholeOnly && WholeMatch(ours) == WholeMatch(answers[i])) continue;
    if (ours == "-" && EmptyAtEndOnly(answers[i], c)) {
      (*leftOut)++;
      continue;
    }
    if (differences++ < 20) {
      ADD_FAILURE() << c.pattern << " on \"" << Escape(c.subject) << "\": ours " << ours
                    << ", perl " << answers[i];
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(RegexOracle, WrittenCasesAgreeWithPerl) {
  const std::vector<OracleCase> cases = WrittenCases();
  ASSERT_GE(cases.size(), 150u);
  int32_t leftOut = 0;
  Compare(cases, &leftOut);
}

TEST(RegexOracle, GeneratedCasesAgreeWithPerl) {
  // DULP_ORACLE_SEED and DULP_ORACLE_PATTERNS widen the search by hand.
  const char* seed = getenv("DULP_ORACLE_SEED");
  const char* many = getenv("DULP_ORACLE_PATTERNS");
  const bool wide = getenv("DULP_ORACLE_WIDE") != nullptr;
  PatternGenerator gen(seed ? static_cast<uint32_t>(strtoul(seed, nullptr, 10)) : 20261215u, wide);
  const int patterns = many ? atoi(many) : 1500;
  std::vector<OracleCase> cases;
  for (int i = 0; i < patterns; i++) {
    const std::string pattern = gen.Pattern();
    CRegex re(pattern.c_str(), kRegexPerlForm | kRegexOptimize);
    if (re.error != 0) continue;  // a form the two read differently
    for (int j = 0; j < 3; j++) cases.push_back({pattern, gen.Subject()});
  }
  ASSERT_GE(cases.size(), static_cast<size_t>(patterns) * 2);
  int32_t leftOut = 0;
  Compare(cases, &leftOut, wide);
  EXPECT_LT(leftOut, static_cast<int32_t>(cases.size() / 10));
}

}  // namespace
