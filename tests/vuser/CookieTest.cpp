// The cookie list and the header walk of a response: cookies stored,
// replaced, deleted (Max-Age, Expires) and revived in their place, the
// attributes that are no cookies, Secure cookies kept off plain requests,
// the Cookie header text, the Location, and where the body starts; and the
// reading of cookie dates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/DynBuf.h"
#include "vuser/CSession.h"
#include "vuser/CookieDate.h"

namespace {

// A response head with the given header lines and a short body.
std::string Head(const std::vector<std::string>& lines, const std::string& status = "200 OK") {
  // The response ends in a body, so each case also shows that the walk stops at the empty line.
  std::string text = "HTTP/1.1 " + status + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text + "\r\nbody";
}

// The Cookie header the user sends on a request over TLS or not.
std::string CookieHeader(CSession& user, bool overTls) {
  // AppendCookieHeader adds to whatever the buffer holds, so the buffer is cleared first and only
  // the Cookie line comes back.
  DynBufClear(user.request);
  user.AppendCookieHeader(overTls);
  return std::string(user.request, static_cast<size_t>(DynBufLength(user.request)));
}

// Runs the responses through the header walk in turn, then returns the
// Cookie header the user sends over TLS.
std::string CookieHeaderAfter(CSession& user, const std::vector<std::string>& responses) {
  // The location and length are filled and dropped here. Only LocationAndBodyStart checks them.
  for (const std::string& text : responses) {
    const char* location = nullptr;
    int32_t length = 0;
    user.ParseResponseHeaders(text.c_str(), &location, &length);
  }
  return CookieHeader(user, true);
}

// The list as "name=value" entries, "name" alone for a deleted cookie.
std::vector<std::string> Nodes(const CSession& user) {
  std::vector<std::string> out;
  for (const CookieNode* n = user.cookies.First(); n != nullptr; n = n->next) {
    // A deleted cookie keeps its node, with a null value. That is how a cookie set again later
    // lands in its old place.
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

// Each case checks both the Cookie header, read over TLS so that Secure filters nothing, and the
// list with its deleted nodes. Deleted nodes add no separator: with a=1 kept and b deleted, the
// header is Cookie: a=1 with no trailing semicolon. An expiry attribute on a Set-Cookie line of
// its own applies to the latest cookie this response set, and to none if the response has set none
// yet.
TEST(CookieTest, CookieTable) {
  // For Max-Age, 00, -1, -0, a leading blank and a trailing blank all read as zero or less and
  // delete. An empty value, a lone -, x0, 10 and 1- keep the cookie. For Expires, a date that does
  // not read, such as 30 Feb, keeps it, and a Max-Age that does not read leaves Expires to decide.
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
       {Head({"Set-Cookie: s=1; expires=Wed, 09 Jun 2121 10:18:14 GMT; Domain=x; Version=1; "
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
      {"max-age reads as a number: zero or negative deletes, other text is ignored",
       {Head({"Set-Cookie: a=1; max-age=10", "Set-Cookie: b=1; max-age=00",
              "Set-Cookie: c=1; max-age=x0", "Set-Cookie: d=1; max-age=",
              "Set-Cookie: e=1; max-age= 0", "Set-Cookie: f=1; Max-Age=-1",
              "Set-Cookie: g=1; max-age=0 ; path=/", "Set-Cookie: h=1; max-age=-",
              "Set-Cookie: i=1; max-age=1-", "Set-Cookie: j=1; MAX-AGE=-0"})},
       "Cookie: a=1;c=1;d=1;h=1;i=1\r\n",
       {"a=1", "b", "c=1", "d=1", "e", "f", "g", "h=1", "i=1", "j"}},
      {"an Expires in the past deletes, in each date form",
       {Head({"Set-Cookie: a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
              "Set-Cookie: b=1; expires=Thursday, 01-Jan-70 00:00:00 GMT",
              "Set-Cookie: c=1; EXPIRES=Thu Jan  1 00:00:00 1970",
              "Set-Cookie: d=1; expires=Wed, 09 Jun 2021 10:18:14 GMT",
              "Set-Cookie: keep=1; path=/"})},
       "Cookie: keep=1\r\n",
       {"a", "b", "c", "d", "keep=1"}},
      {"an Expires in the future or unreadable keeps",
       {Head({"Set-Cookie: a=1; Expires=Tue, 31 Dec 2999 23:59:59 GMT",
              "Set-Cookie: b=1; expires=Fri, 31 Dec 9999 23:59:59 GMT",
              "Set-Cookie: c=1; expires=yesterday", "Set-Cookie: d=1; expires=",
              "Set-Cookie: e=1; expires=Thu, 30 Feb 1970 00:00:00 GMT"})},
       "Cookie: a=1;b=1;c=1;d=1;e=1\r\n",
       {"a=1", "b=1", "c=1", "d=1", "e=1"}},
      {"a Max-Age that reads wins over Expires, in either order",
       {Head({"Set-Cookie: a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60",
              "Set-Cookie: b=1; Max-Age=60; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
              "Set-Cookie: c=1; Max-Age=0; Expires=Fri, 31 Dec 9999 23:59:59 GMT",
              "Set-Cookie: d=1; Max-Age=soon; Expires=Thu, 01 Jan 1970 00:00:00 GMT"})},
       "Cookie: a=1;b=1\r\n",
       {"a=1", "b=1", "c", "d"}},
      {"expiry attributes count for the cookie before them, not the one after",
       {Head({"Set-Cookie: a=1; Max-Age=0", "Set-Cookie: b=1"}),
        Head({"Set-Cookie: expires=Thu, 01 Jan 1970 00:00:00 GMT", "Set-Cookie: c=1"})},
       "Cookie: b=1;c=1\r\n",
       {"a", "b=1", "c=1"}},
      {"revived in its old place after an Expires delete",
       {Head({"Set-Cookie: a=1", "Set-Cookie: b=2; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
              "Set-Cookie: c=3"}),
        Head({"Set-Cookie: b=again"})},
       "Cookie: a=1;b=again;c=3\r\n",
       {"a=1", "b=again", "c=3"}},
      {"deleted and set again in one response",
       {Head({"Set-Cookie: a=1; Max-Age=0", "Set-Cookie: a=2"})},
       "Cookie: a=2\r\n",
       {"a=2"}},
      {"SameSite and Priority are attributes, whole names in any case",
       {Head({"Set-Cookie: s=1; SameSite=Strict; Priority=High",
              "Set-Cookie: t=1; samesite=Lax; PRIORITY=low; SAMESITE=None",
              "Set-Cookie: samesites=2; priorityx=3"})},
       "Cookie: s=1;t=1;samesites=2;priorityx=3\r\n",
       {"s=1", "t=1", "samesites=2", "priorityx=3"}},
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
  // A new CSession per case, so no cookie carries over from the case before.
  for (const CookieCase& c : cases) {
    CSession user;
    EXPECT_EQ(CookieHeaderAfter(user, c.responses), c.header) << c.what;
    EXPECT_EQ(Nodes(user), c.nodes) << c.what;
  }
}

TEST(CookieTest, FreshUserSendsNoCookieHeader) {
  // A user that has seen no Set-Cookie appends nothing, not even an empty Cookie line.
  CSession user;
  EXPECT_EQ(CookieHeaderAfter(user, {}), "");
}

// Shows that the header goes after text already in the request, and that a plain request carries
// cookies that are not Secure.
TEST(CookieTest, HeaderAppendsToTheRequestBeingBuilt) {
  CSession user;
  const std::string text = Head({"Set-Cookie: a=1", "Set-Cookie: b=2"});
  const char* location = nullptr;
  int32_t length = 0;
  user.ParseResponseHeaders(text.c_str(), &location, &length);
  DynBufClear(user.request);
  DynBufAppendStr(&user.request, "Host: h\r\n");
  user.AppendCookieHeader(false);
  EXPECT_STREQ(user.request, "Host: h\r\nCookie: a=1;b=2\r\n");
}

// When location is null no Location is expected. Otherwise the expected text is compared with the
// span the walk reports.
struct WalkCase {
  const char* what;
  std::string text;
  const char* location;  // nullptr: none
  std::string body;
};

TEST(CookieTest, LocationAndBodyStart) {
  const std::vector<WalkCase> cases = {
      {"Location after blanks", "HTTP/1.1 302 Found\r\nLocation: \t /next\r\n\r\nmoved",
       "/next", "moved"},
      {"a later Location wins, names without case",
       "HTTP/1.1 302 Found\r\nLocation: /a\r\nLOCATION:/b\r\n\r\n", "/b", ""},
      {"no Location", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", nullptr, "ok"},
      {"empty Location", "HTTP/1.1 302 Found\r\nLocation:\r\n\r\n", "", ""},
      {"Location in the body is not read", "HTTP/1.1 200 OK\r\n\r\nLocation: /x\r\n",
       nullptr, "Location: /x\r\n"},
      {"bare line feeds", "HTTP/1.1 302 Found\nLocation: /lf\n\nbody\n", "/lf", "body\n"},
      {"a lone CR stays in the line", "HTTP/1.1 302 Found\r\nLocation: /a\rb\r\n\r\n",
       "/a\rb", ""},
      {"no empty line: no body", "HTTP/1.1 302 Found\r\nLocation: /end", "/end", ""},
      {"empty text", "", nullptr, ""},
  };
  for (const WalkCase& c : cases) {
    CSession user;
    // These start values are ones the walk cannot leave, so each case shows that it writes
    // location, as null when there is none.
    const char* location = reinterpret_cast<const char*>(1);
    int32_t length = -1;
    // The returned body points into the text. Even for empty text or text without an empty line it
    // points at an empty string, which std::string reads as "".
    const char* body = user.ParseResponseHeaders(c.text.c_str(), &location, &length);
    EXPECT_EQ(std::string(body), c.body) << c.what;
    if (c.location == nullptr) {
      EXPECT_EQ(location, nullptr) << c.what;
    } else {
      ASSERT_NE(location, nullptr) << c.what;
      // The location is not NUL-terminated at its line end, so the length bounds it. A lone CR
      // stays inside it, as in /a\rb.
      EXPECT_EQ(std::string(location, static_cast<size_t>(length)), c.location) << c.what;
    }
  }
}

struct SecureCase {
  const char* what;
  std::vector<std::string> responses;
  std::string overTls;  // the Cookie header on a request over TLS
  std::string plain;    // and on a plain one
};

// The header is read over TLS first, then on a plain request. Setting the same name again replaces
// its Secure flag along with its value. A Secure attribute alone on a line marks the latest cookie
// of that response. A Secure placed before any cookie of the response marks nothing, not even b
// from the response before.
TEST(CookieTest, SecureCookiesGoOverTlsOnly) {
  const std::vector<SecureCase> cases = {
      {"Secure in any case, with blanks around it",
       {Head({"Set-Cookie: s=1; Secure", "Set-Cookie: t=2; path=/; secure ; HttpOnly",
              "Set-Cookie: p=3"})},
       "Cookie: s=1;t=2;p=3\r\n",
       "Cookie: p=3\r\n"},
      {"set again without Secure: plain requests carry it again",
       {Head({"Set-Cookie: s=1; SECURE"}), Head({"Set-Cookie: s=2"})},
       "Cookie: s=2\r\n",
       "Cookie: s=2\r\n"},
      {"set again with Secure: kept off plain requests",
       {Head({"Set-Cookie: s=1"}), Head({"Set-Cookie: s=2; Secure"})},
       "Cookie: s=2\r\n",
       ""},
      {"Secure counts for the cookie before it, across lines, not the next one",
       {Head({"Set-Cookie: a=1", "Set-Cookie: Secure", "Set-Cookie: b=2"}),
        Head({"Set-Cookie: Secure; c=3"})},
       "Cookie: a=1;b=2;c=3\r\n",
       "Cookie: b=2;c=3\r\n"},
      {"a name that holds Secure is a cookie", {Head({"Set-Cookie: Securex=1; Secure=2"})},
       "Cookie: Securex=1;Secure=2\r\n", "Cookie: Securex=1;Secure=2\r\n"},
  };
  for (const SecureCase& c : cases) {
    CSession user;
    EXPECT_EQ(CookieHeaderAfter(user, c.responses), c.overTls) << c.what;
    EXPECT_EQ(CookieHeader(user, false), c.plain) << c.what;
  }
}

// seconds is checked only when reads is true.
struct DateCase {
  const char* text;
  bool reads;
  int64_t seconds;  // since 1970-01-01 00:00:00 UTC, when it reads
};

// Two-digit years 70 to 99 read as 19xx, and 69 as 2069. Years run from 1601 to 9999, and each
// field must be in range for its month, so 30 Feb and 29 Feb 1900 fail. A day name and GMT may be
// left out, the month may be written in full in any case, and the hour may have one digit.
TEST(CookieTest, CookieDatesReadAsBrowsersReadThem) {
  const std::vector<DateCase> cases = {
      {"Thu, 01 Jan 1970 00:00:00 GMT", true, 0},
      {"Thursday, 01-Jan-70 00:00:00 GMT", true, 0},
      {"Thu Jan  1 00:00:00 1970", true, 0},
      {"Wed, 09 Jun 2021 10:18:14 GMT", true, 1623233894},
      {"Sun, 06 Nov 1994 08:49:37 GMT", true, 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", true, 784111777},
      {"Sun Nov  6 08:49:37 1994", true, 784111777},
      {"06 november 1994 8:49:37", true, 784111777},
      {"Tue, 1-Jan-2069 00:00:00 GMT", true, 3124224000},
      {"01-Jan-69 00:00:00", true, 3124224000},
      {"Tue, 29 Feb 2000 12:00:00 GMT", true, 951825600},
      {"Fri, 31 Dec 9999 23:59:59 GMT", true, 253402300799},
      {"Mon, 01 Jan 1601 00:00:00 GMT", true, -11644473600},
      {"Thu, 31 Dec 1969 23:59:59 GMT", true, -1},
      {"Sun, 31 Dec 1600 23:59:59 GMT", false, 0},   // before 1601
      {"Thu, 30 Feb 1970 00:00:00 GMT", false, 0},   // no such day
      {"Thu, 29 Feb 1900 00:00:00 GMT", false, 0},   // 1900 is no leap year
      {"Thu, 00 Jan 1970 00:00:00 GMT", false, 0},
      {"Thu, 01 Jan 1970 24:00:00 GMT", false, 0},
      {"Thu, 01 Jan 1970 00:60:00 GMT", false, 0},
      {"Thu, 01 Jan 1970 00:00:60 GMT", false, 0},
      {"Thu, 01 Jan 1970 GMT", false, 0},            // no time
      {"Thu, 01 1970 00:00:00 GMT", false, 0},       // no month
      {"Thu, Jan 1970 00:00:00 GMT", false, 0},      // the year is no day
      {"Thu, 01 Jan 00:00:00 GMT", false, 0},        // no year
      {"Thu, 001 Jan 1970 00:00:00 GMT", false, 0},  // three digits are no day
      {"Thu, 01 Jan 19700 00:00:00 GMT", false, 0},  // five are no year
      {"", false, 0},
      {"yesterday", false, 0},
  };
  for (const DateCase& c : cases) {
    // No case expects 42, so a date that does not read must leave the output as it was.
    int64_t seconds = 42;
    EXPECT_EQ(ParseCookieDate(c.text, &seconds), c.reads) << c.text;
    EXPECT_EQ(seconds, c.reads ? c.seconds : 42) << c.text;
  }
}

}  // namespace

namespace {

TEST(CookieTest, ManyCookiesKeepTheNewestInTheirOrder) {
  // 50,000 cookies in one response: the list keeps the newest 3,000 (the
  // oldest dropped, as browsers do), in the order they were set, and a
  // cookie that is set again keeps its place.
  constexpr int kSent = 50000;
  std::string text = "HTTP/1.1 200 OK\r\n";
  // Each cookie has its own line, n0 to n49999. The final line sets n48000 again, which is among
  // the newest kept, so it keeps its place with the new value.
  for (int i = 0; i < kSent; ++i) text += "Set-Cookie: n" + std::to_string(i) + "=v\r\n";
  text += "Set-Cookie: n" + std::to_string(kSent - 2000) + "=again; path=/\r\n\r\n";
  CSession user;
  const char* location = nullptr;
  int32_t length = 0;
  user.ParseResponseHeaders(text.c_str(), &location, &length);
  // The kept names run from n(kSent - kMaxCookies) to n49999, which is n47000 onward with the
  // limit of 3,000.
  ASSERT_EQ(user.cookies.Count(), kMaxCookies);
  const CookieNode* node = user.cookies.First();
  for (int i = kSent - kMaxCookies; i < kSent; ++i, node = node->next) {
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->name, "n" + std::to_string(i));
    ASSERT_EQ(*node->value, i == kSent - 2000 ? "again" : "v");
  }
  EXPECT_EQ(node, nullptr);
  // A dropped cookie that comes back is the newest.
  user.cookies.Store("n0", "back");
  EXPECT_EQ(user.cookies.First()->name, "n" + std::to_string(kSent - kMaxCookies + 1));
  EXPECT_EQ(user.cookies.Count(), kMaxCookies);
}

}  // namespace
