// The cookie list and the header walk of a response: cookies stored,
// replaced, deleted and revived in their place, the Cookie header text, the
// Location, and where the body starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DynBuf.h"
#include "vuser/CSession.h"

namespace {

// A response head with the given header lines and a short body.
std::string Head(const std::vector<std::string>& lines, const std::string& status = "200 OK") {
  std::string text = "HTTP/1.1 " + status + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "\r\nbody";
}

// Runs the responses through the header walk in turn, then returns the
// Cookie header the user sends.
std::string CookieHeaderAfter(CSession& user, const std::vector<std::string>& responses) {
  for (const std::string& text : responses) {
    const char* location = nullptr;
    int32_t length = 0;
    user.ParseResponseHeaders(text.c_str(), 200, &location, &length);
  }
  DynBufClear(user.request);
  user.AppendCookieHeader();
  return std::string(user.request, static_cast<size_t>(DynBufLength(user.request)));
}

// The list as "name=value" entries, "name" alone for a deleted cookie.
std::vector<std::string> Nodes(const CSession& user) {
  std::vector<std::string> out;
  for (const CookieNode* n = user.cookies.First(); n != nullptr; n = n->next) {
    out.push_back(n->value ? n->name + "=" + *n->value : n->name);
  }
  return out;
}

struct CookieCase {
  const char* what;
  std::vector<std::string> responses;
  std::string header;
  std::vector<std::string> nodes;
};

TEST(CookieTest, CookieTable) {
  const std::vector<CookieCase> cases = {
      {"set with a path", {Head({"Set-Cookie: id=1; path=/"})}, "Cookie: id=1\r\n", {"id=1"}},
      {"replaced by a later response",
       {Head({"Set-Cookie: id=1; path=/"}), Head({"Set-Cookie: id=2"})},
       "Cookie: id=2\r\n",
       {"id=2"}},
      {"list order, deleted one skipped",
       {Head({"Set-Cookie: a=1", "Set-Cookie: b=2; Max-Age=0", "Set-Cookie: c=3"})},
       "Cookie: a=1;c=3\r\n",
       {"a=1", "b", "c=3"}},
      {"last node deleted: no trailing separator",
       {Head({"Set-Cookie: a=1", "Set-Cookie: b=2"}), Head({"Set-Cookie: b=x; max-age=0"})},
       "Cookie: a=1\r\n",
       {"a=1", "b"}},
      {"revived in its old place",
       {Head({"Set-Cookie: a=1", "Set-Cookie: b=2; max-age=0", "Set-Cookie: c=3"}),
        Head({"Set-Cookie: b=9"})},
       "Cookie: a=1;b=9;c=3\r\n",
       {"a=1", "b=9", "c=3"}},
      {"all deleted: no header", {Head({"Set-Cookie: a=1; max-age=0"})}, "", {"a"}},
      {"leading blanks dropped, quotes kept",
       {Head({"Set-Cookie:   x=  \"q v\"  ;\tpath=/"})},
       "Cookie: x=\"q v\"  \r\n",
       {"x=\"q v\"  "}},
      {"attributes without '=' skipped",
       {Head({"Set-Cookie: a=1; HttpOnly; path=/; Secure"})},
       "Cookie: a=1\r\n",
       {"a=1"}},
      {"a name that begins like an attribute is a cookie",
       {Head({"Set-Cookie: pathname=5; Path=/"})},
       "Cookie: pathname=5\r\n",
       {"pathname=5"}},
      {"server attributes skipped, commas inside expires",
       {Head({"Set-Cookie: s=1; expires=Wed, 09 Jun 2021 10:18:14 GMT; Domain=x; Version=1; "
              "Discard=1; Comment=c"})},
       "Cookie: s=1\r\n",
       {"s=1"}},
      {"names compare exactly, header names not",
       {Head({"SET-COOKIE: A=1", "set-cookie: a=2"})},
       "Cookie: A=1;a=2\r\n",
       {"A=1", "a=2"}},
      {"max-age deletes the latest cookie of the response, across lines",
       {Head({"Set-Cookie: a=1", "Set-Cookie: b=2", "Set-Cookie: max-age=0"})},
       "Cookie: a=1\r\n",
       {"a=1", "b"}},
      {"max-age before any cookie of this response deletes nothing",
       {Head({"Set-Cookie: a=1"}), Head({"Set-Cookie: Max-Age=0"})},
       "Cookie: a=1\r\n",
       {"a=1"}},
      {"only a lone zero digit deletes",
       {Head({"Set-Cookie: a=1; max-age=10", "Set-Cookie: b=1; max-age=00",
              "Set-Cookie: c=1; max-age=x0", "Set-Cookie: d=1; max-age=", "Set-Cookie: e=1; max-age= 0"})},
       "Cookie: a=1;b=1;d=1\r\n",
       {"a=1", "b=1", "c", "d=1", "e"}},
      {"empty value is a value", {Head({"Set-Cookie: e="})}, "Cookie: e=\r\n", {"e="}},
      {"Set-Cookie lines in the body are not read",
       {"HTTP/1.1 200 OK\r\nSet-Cookie: h=1\r\n\r\nSet-Cookie: z=1\r\n"},
       "Cookie: h=1\r\n",
       {"h=1"}},
      {"lines without ':' and bare line feeds",
       {"HTTP/1.1 200 OK\nno colon here\nSet-Cookie\nSet-Cookie: k=v\n\nSet-Cookie: z=1\n"},
       "Cookie: k=v\r\n",
       {"k=v"}},
  };
  for (const CookieCase& c : cases) {
    CSession user;
    EXPECT_EQ(CookieHeaderAfter(user, c.responses), c.header) << c.what;
    EXPECT_EQ(Nodes(user), c.nodes) << c.what;
  }
}

TEST(CookieTest, FreshUserSendsNoCookieHeader) {
  CSession user;
  EXPECT_EQ(CookieHeaderAfter(user, {}), "");
}

TEST(CookieTest, HeaderAppendsToTheRequestBeingBuilt) {
  CSession user;
  const std::string text = Head({"Set-Cookie: a=1", "Set-Cookie: b=2"});
  const char* location = nullptr;
  int32_t length = 0;
  user.ParseResponseHeaders(text.c_str(), 200, &location, &length);
  DynBufClear(user.request);
  DynBufAppendStr(&user.request, "Host: h\r\n");
  user.AppendCookieHeader();
  EXPECT_STREQ(user.request, "Host: h\r\nCookie: a=1;b=2\r\n");
}

struct WalkCase {
  const char* what;
  std::string text;
  int32_t status;
  const char* location;  // nullptr: none
  std::string body;
};

TEST(CookieTest, LocationAndBodyStart) {
  const std::vector<WalkCase> cases = {
      {"Location after blanks", "HTTP/1.1 302 Found\r\nLocation: \t /next\r\n\r\nmoved", 302,
       "/next", "moved"},
      {"a later Location wins, names without case",
       "HTTP/1.1 302 Found\r\nLocation: /a\r\nLOCATION:/b\r\n\r\n", 302, "/b", ""},
      {"no Location", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, nullptr, "ok"},
      {"empty Location", "HTTP/1.1 302 Found\r\nLocation:\r\n\r\n", 302, "", ""},
      {"Location in the body is not read", "HTTP/1.1 200 OK\r\n\r\nLocation: /x\r\n", 200,
       nullptr, "Location: /x\r\n"},
      {"bare line feeds", "HTTP/1.1 302 Found\nLocation: /lf\n\nbody\n", 302, "/lf", "body\n"},
      {"a lone CR stays in the line", "HTTP/1.1 302 Found\r\nLocation: /a\rb\r\n\r\n", 302,
       "/a\rb", ""},
      {"no empty line: no body", "HTTP/1.1 302 Found\r\nLocation: /end", 302, "/end", ""},
      {"status 100: the second empty line ends the block",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nSet-Cookie: c=1\r\n\r\nafter", 100,
       nullptr, "after"},
      {"empty text", "", 200, nullptr, ""},
  };
  for (const WalkCase& c : cases) {
    CSession user;
    const char* location = reinterpret_cast<const char*>(1);
    int32_t length = -1;
    const char* body = user.ParseResponseHeaders(c.text.c_str(), c.status, &location, &length);
    EXPECT_EQ(std::string(body), c.body) << c.what;
    if (c.location == nullptr) {
      EXPECT_EQ(location, nullptr) << c.what;
    } else {
      ASSERT_NE(location, nullptr) << c.what;
      EXPECT_EQ(std::string(location, static_cast<size_t>(length)), c.location) << c.what;
    }
  }
}

TEST(CookieTest, StatusHundredReadsCookiesOfBothBlocks) {
  CSession user;
  EXPECT_EQ(CookieHeaderAfter(user, {}), "");
  const std::string text =
      "HTTP/1.1 100 Continue\r\nSet-Cookie: p=0\r\n\r\nHTTP/1.1 200 OK\r\nSet-Cookie: q=1\r\n\r\n";
  const char* location = nullptr;
  int32_t length = 0;
  user.ParseResponseHeaders(text.c_str(), 100, &location, &length);
  user.AppendCookieHeader();
  EXPECT_STREQ(user.request, "Cookie: p=0;q=1\r\n");
}

}  // namespace

namespace {

TEST(CookieTest, ManyCookiesKeepTheNewestInTheirOrder) {
  // 50,000 cookies in one response: the list keeps the newest 3,000 (the
  // oldest dropped, as browsers do), in the order they were set, and a
  // cookie that is set again keeps its place.
  constexpr int kSent = 50000;
  std::string text = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < kSent; ++i) text += "Set-Cookie: n" + std::to_string(i) + "=v\r\n";
  text += "Set-Cookie: n" + std::to_string(kSent - 2000) + "=again; path=/\r\n\r\n";
  CSession user;
  const char* location = nullptr;
  int32_t length = 0;
  user.ParseResponseHeaders(text.c_str(), 200, &location, &length);
  ASSERT_EQ(user.cookies.Count(), CCookieList::kMaxCookies);
  const CookieNode* node = user.cookies.First();
  for (int i = kSent - CCookieList::kMaxCookies; i < kSent; ++i, node = node->next) {
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->name, "n" + std::to_string(i));
    ASSERT_EQ(*node->value, i == kSent - 2000 ? "again" : "v");
  }
  EXPECT_EQ(node, nullptr);
  // A dropped cookie that comes back is the newest.
  user.cookies.Store("n0", "back");
  EXPECT_EQ(user.cookies.First()->name, "n" + std::to_string(kSent - CCookieList::kMaxCookies + 1));
  EXPECT_EQ(user.cookies.Count(), CCookieList::kMaxCookies);
}

}  // namespace
