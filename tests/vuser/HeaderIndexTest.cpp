// The header index that the exchange notes while it reads: the cookie and
// Location walk over the response just read must give what a walk over the
// same text gives, line by line, for every shape of header block.
#include <string>

#include "RequestFixture.h"
#include "vuser/HeaderIndex.h"
#include "tests/TimeBounds.h"

namespace {

using namespace requesttest;
using namespace std::string_literals;

const std::string kGet = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

TEST(ClassifyHeaderLineTest, NamesCompareWithoutCaseAndNeedTheirColon) {
  struct Case {
    std::string line;
    HeaderField field;
    size_t valueOffset;
  } cases[] = {
      {"Content-Length: 5\r\n", kHeaderContentLength, 15},
      {"connection: close", kHeaderConnection, 11},
      {"TRANSFER-ENCODING:chunked", kHeaderTransferEncoding, 18},
      {"Proxy-Connection: close", kHeaderProxyConnection, 17},
      {"location: /a", kHeaderLocation, 9},
      {"Set-Cookie: a=1", kHeaderSetCookie, 11},
      {"Set-Cookie2: a=1", kHeaderOther, 0},
      {"Content-Type: text/html", kHeaderOther, 0},
      {"Location", kHeaderOther, 0},  // no colon
      {"Set-Cookie :a=1", kHeaderOther, 0},
      {"", kHeaderOther, 0},
  };
  for (const Case& c : cases) {
    size_t value = 0;
    EXPECT_EQ(ClassifyHeaderLine(c.line.data(), c.line.size(), &value), c.field) << c.line;
    EXPECT_EQ(value, c.valueOffset) << c.line;
  }
  // The length bounds the compare: a line cut before its colon names nothing.
  size_t value = 0;
  EXPECT_EQ(ClassifyHeaderLine("Location: /a", 8, &value), kHeaderOther);
}

// What a header walk found: the Location, the body and the Cookie header.
struct WalkResult {
  bool hasLocation = false;
  std::string location;
  std::string body;
  std::string cookieHeader;
};

WalkResult Walk(CSession& user, const char* text, int32_t length) {
  WalkResult r;
  const char* location = nullptr;
  int32_t locationLength = 0;
  const char* body = user.ParseResponseHeaders(text, &location, &locationLength);
  r.hasLocation = location != nullptr;
  if (location != nullptr) r.location.assign(location, static_cast<size_t>(locationLength));
  // The body as the page request keeps it: a text.
  if (body < text || body > text + length) ADD_FAILURE() << "body outside the text";
  r.body = body;
  DynBufClear(user.request);
  user.AppendCookieHeader(true);
  r.cookieHeader = user.request;
  return r;
}

class HeaderIndexTest : public UserFixture {
 protected:
  // Reads `reply` through the exchange; the walk over the response read
  // (through the index when it describes it) and over a copy of its text.
  void ReadAndWalk(const std::string& reply, WalkResult* indexed, WalkResult* walked) {
    HttpPeer peer;
    ASSERT_TRUE(peer.Start({{"/x", {Reply({Send(reply), Close()})}}})) << peer.Log();
    CConnection connection(timebounds::kTimeoutSeconds);
    ASSERT_TRUE(ConnectTo(connection, peer.port()));
    DynBufClear(user.response);
    ASSERT_GE(user.SendAndReceive(&connection, kGet.data(), static_cast<int32_t>(kGet.size()), 1),
              0)
        << LogText();
    const std::string copy = Response();
    *indexed = Walk(user, user.response, DynBufLength(user.response));
    CSession other;
    *walked = Walk(other, copy.c_str(), static_cast<int32_t>(copy.size()));
  }
};

TEST_F(HeaderIndexTest, IndexedWalkEqualsTheTextWalk) {
  const std::string longPath = "/" + std::string(6000, 'p');
  struct Case {
    const char* name;
    std::string reply;
    bool indexUsed;  // whether the index describes the response read
    WalkResult expected;
  } cases[] = {
      {"cookies and the latest Location",
       "HTTP/1.1 302 Found\r\nSet-Cookie: a=1; path=/\r\nset-cookie: b=2\r\n"
       "Set-Cookie: b=x; Max-Age=0\r\nLOCATION:   /next \r\nLocation: /final\r\n"
       "Content-Length: 4\r\n\r\nbody",
       true, {true, "/final", "body", "Cookie: a=1\r\n"}},
      {"cookies of an interim block are dropped with it",
       "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1\r\n\r\n"
       "HTTP/1.1 200 OK\r\nSet-Cookie: late=2\r\nContent-Length: 2\r\n\r\nok",
       true, {false, "", "ok", "Cookie: late=2\r\n"}},
      {"bare line feeds and a close-delimited body",
       "HTTP/1.1 200 OK\nSet-Cookie: lf=1\nLocation: /lf\n\nbody\r\n\r\nmore",
       true, {true, "/lf", "body\r\n\r\nmore", "Cookie: lf=1\r\n"}},
      {"a Location longer than the work buffer",
       "HTTP/1.1 301 Moved\r\nLocation: " + longPath + "\r\nContent-Length: 0\r\n\r\n",
       true, {true, longPath, "", ""}},
      {"an empty Location and a chunked body",
       "HTTP/1.1 302 Found\r\nLocation:\r\nSet-Cookie: c=3\r\n"
       "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       true, {true, "", "abc", "Cookie: c=3\r\n"}},
      // The text walk ends at a NUL byte: the index must not see more.
      {"a NUL byte in a header line",
       "HTTP/1.1 200 OK\r\nX-Odd: a"s + '\0' +
           "b\r\nSet-Cookie: after=1\r\nContent-Length: 2\r\n\r\nok",
       false, {false, "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    user.FreeCookies();
    WalkResult indexed, walked;
    ReadAndWalk(c.reply, &indexed, &walked);
    EXPECT_EQ(user.headerIndex.Describes(user.response, DynBufLength(user.response)),
              c.indexUsed);
    EXPECT_EQ(indexed.hasLocation, c.expected.hasLocation);
    EXPECT_EQ(indexed.location, c.expected.location);
    EXPECT_EQ(indexed.body, c.expected.body);
    EXPECT_EQ(indexed.cookieHeader, c.expected.cookieHeader);
    EXPECT_EQ(walked.hasLocation, indexed.hasLocation);
    EXPECT_EQ(walked.location, indexed.location);
    EXPECT_EQ(walked.body, indexed.body);
    EXPECT_EQ(walked.cookieHeader, indexed.cookieHeader);
  }
}

// A failed exchange leaves no index behind: nothing it half read is taken
// for the headers of a response.
TEST_F(HeaderIndexTest, FailedExchangeDescribesNothing) {
  HttpPeer peer;
  ASSERT_TRUE(peer.Start({{"/x", {Reply({Send("HTTP/1.1 200 OK\r\nSet-Cookie: cut=1\r\n"
                                              "Content-Length: 10\r\n\r\nshort"),
                                         Close()})}}}))
      << peer.Log();
  CConnection connection(timebounds::kTimeoutSeconds);
  ASSERT_TRUE(ConnectTo(connection, peer.port()));
  DynBufClear(user.response);
  EXPECT_EQ(user.SendAndReceive(&connection, kGet.data(), static_cast<int32_t>(kGet.size()), 1),
            -1);
  EXPECT_FALSE(user.headerIndex.Describes(user.response, DynBufLength(user.response)));
}

}  // namespace
