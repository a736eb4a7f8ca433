// The per-user generator and the pickers that read the previous page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "vuser/CSession.h"

namespace {

TEST(SessionRandom, SeedZeroSequence) {
  CSession user;
  user.seed = 0;
  EXPECT_EQ(user.Random(100), 17);
  EXPECT_EQ(static_cast<int32_t>(user.seed), -477701841);
  const int32_t expected[] = {79, 48, 59, 78};
  for (int32_t value : expected) EXPECT_EQ(user.Random(100), value);
}

TEST(SessionRandom, NonPositiveBoundDrawsNothing) {
  CSession user;
  user.seed = 12345;
  EXPECT_EQ(user.Random(0), 0);
  EXPECT_EQ(user.Random(-5), 0);
  EXPECT_EQ(user.seed, 12345u);
}

TEST(SessionRandom, NumbersStayInRange) {
  CSession user;
  user.seed = 0;
  char buffer[12];
  const char* expected[] = {"4", "2", "1", "5", "9"};
  for (const char* value : expected) EXPECT_STREQ(user.RandomNumber(buffer, 1, 10), value);

  // max <= min gives min without a draw.
  uint32_t before = user.seed;
  EXPECT_STREQ(user.RandomNumber(buffer, 1, 1), "1");
  EXPECT_STREQ(user.RandomNumber(buffer, 7, 3), "7");
  EXPECT_EQ(user.seed, before);

  // A range wider than 31 bits is drawn over 31 bits, inside [min, max).
  user.seed = 0;
  EXPECT_STREQ(user.RandomNumber(buffer, -2000000000, 2000000000), "87770917");
  for (int i = 0; i < 1000; ++i) {
    int64_t v = std::strtoll(user.RandomNumber(buffer, INT32_MIN, INT32_MAX), nullptr, 10);
    EXPECT_GE(v, INT32_MIN);
    EXPECT_LT(v, INT32_MAX);
  }
}

TEST(SessionRandom, Strings) {
  CSession user;
  user.seed = 0;
  std::string text;
  user.RandomString(text, 5, 5);
  EXPECT_EQ(text, "35yPW");

  // Length minLength + Random(max - min): below max, never cut.
  for (int i = 0; i < 200; ++i) {
    std::string s;
    user.RandomString(s, 2, 6);
    EXPECT_GE(s.size(), 2u);
    EXPECT_LT(s.size(), 6u);
    for (char c : s) EXPECT_NE(std::string(kRandomAlphabet).find(c), std::string::npos);
  }
  std::string big;
  user.RandomString(big, 10000, 10000);
  EXPECT_EQ(big.size(), 10000u);
  EXPECT_EQ(RandomAlphabetLength(), 62);
}

TEST(SessionRandom, ListItems) {
  CSession user;
  user.seed = 0;
  const std::string items[] = {"red", "green", "blue"};
  EXPECT_STREQ(user.RandomListItem(3, items), "red");  // 2087770917 % 3 == 0
  uint32_t before = user.seed;
  EXPECT_EQ(user.RandomListItem(0, items), nullptr);
  EXPECT_EQ(user.RandomListItem(2, nullptr), nullptr);
  EXPECT_EQ(user.seed, before);
}

// An occurrence counts only after '?' or '&'; the value runs to '&', '"',
// ' ', '>' or the end. With one value, one number is still drawn.
TEST(SessionPick, UrlParam) {
  struct Case {
    const char* text;
    const char* name;
    const char* value;
    bool draws;
  } cases[] = {
      {"/p?sid=ab12&x=1", "sid", "ab12", true},
      {"sid=ab12", "sid", "", false},              // at the start: not counted
      {"/p?xsid=1&zsid=2", "sid", "", false},      // inside another name
      {"<a href=\"/q?sid=cd34 \">", "sid", "cd34", true},
      {"/p?sid=a\"b", "sid", "a", true},
      {"/p?sid=a>b", "sid", "a", true},
      {"/p?sid", "sid", "", false},                // no '=' follows: search ends
      {"/p?sid=", "sid", "", true},                // an empty value counts
      {nullptr, "sid", "", false},
  };
  for (const Case& c : cases) {
    CSession user;
    user.seed = 99;
    EXPECT_EQ(user.PickUrlParam(c.text, c.name), c.value) << (c.text ? c.text : "(null)");
    EXPECT_EQ(user.seed != 99u, c.draws) << (c.text ? c.text : "(null)");
  }
}

TEST(SessionPick, UrlParamPicksAmongFiftyValues) {
  std::string page;
  for (int i = 0; i < 51; ++i) page += "&v=" + std::to_string(i);
  CSession user;
  bool seen[51] = {};
  for (int round = 0; round < 3000; ++round) {
    std::string value = user.PickUrlParam(page.c_str(), "v");
    int number = std::atoi(value.c_str());
    ASSERT_GE(number, 0);
    ASSERT_LT(number, 50) << "the 51st value is never collected";
    seen[number] = true;
  }
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(seen[i]) << i;

  // Values are never cut.
  std::string longValue(20000, 'x');
  std::string longPage = "?v=" + longValue;
  EXPECT_EQ(user.PickUrlParam(longPage.c_str(), "v"), longValue);
}

TEST(SessionPick, HiddenField) {
  struct Case {
    const char* text;
    int escape;
    const char* value;  // NULL: none
  } cases[] = {
      {"<input type=hidden name=\"tok\" value=\"a b&amp;c\">", 1, "a%20b%26c"},
      {"<input type=hidden name=\"tok\" value=\"a b&amp;c\">", 0, "a b&amp;c"},
      {"<input name=tok value=xyz>", 0, "xyz"},
      {"<input name=tok value=xy z>", 0, "xy"},
      {"<input name=tok VALUE=\"q\">", 0, "q"},
      {"<input name=\"tok\">", 0, nullptr},          // no value attribute
      {"<input name=\"tok\"> value=\"x\"", 0, nullptr},  // value after the tag
      {"<input id=\"tok\" value=\"x\">", 0, nullptr},    // not a name attribute
      {"tok\" value=\"x\">", 0, nullptr},            // no blank before: start reached
      {" name=\"tok\" value=\"x\">", 0, nullptr},    // no '<' before: start reached
      {"<input name=\"tokx\" value=\"x\">", 0, nullptr},
      {nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    CSession user;
    char* value = user.PickHiddenField(c.text, "tok", c.escape);
    if (c.value == nullptr) {
      EXPECT_EQ(value, nullptr) << (c.text ? c.text : "(null)");
    } else {
      ASSERT_NE(value, nullptr) << c.text;
      EXPECT_STREQ(value, c.value) << c.text;
    }
    std::free(value);
  }
}

TEST(SplitUrl, Cases) {
  struct Case {
    const char* url;
    const char* host;
    int32_t port;
    const char* path;  // NULL: none
    int32_t scheme;
  } cases[] = {
      {"https://img.example:8443/a/b.gif", "img.example", 8443, "/a/b.gif", 2},
      {"http://img.example", "img.example", 80, nullptr, 1},
      {"/logo.png", "", 80, "/logo.png", 0},
      {"img.example/x", "img.example", 80, "/x", 0},
      {"https://h/x", "h", 443, "/x", 2},
      {"http://h:/x", "h", 0, "/x", 1},
      {"see http://h:81/y", "h", 81, "/y", 1},
      // User information, up to the last '@', is no part of the host.
      {"http://u:p@ss@img.example:81/x", "img.example", 81, "/x", 1},
      {"https://u@img.example/x", "img.example", 443, "/x", 2},
  };
  for (const Case& c : cases) {
    char* host = nullptr;
    char* path = nullptr;
    int32_t port = -1, scheme = -1;
    SplitUrl(c.url, &host, &port, &path, &scheme);
    EXPECT_STREQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    if (c.path == nullptr) {
      EXPECT_EQ(path, nullptr) << c.url;
    } else {
      EXPECT_STREQ(path, c.path) << c.url;
    }
    EXPECT_EQ(scheme, c.scheme) << c.url;
    std::free(host);
    std::free(path);
  }
}

}  // namespace
