// The request path without a peer: the connection plan and the request text
// byte for byte, for every way a request goes out, and the reuse of the
// lines that stay the same from one request to the next.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "net/CConnection.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"
#include "vuser/RequestPath.h"

namespace {

// One table row: the settings and inputs for a single Build, then the expected request bytes and
// plan kind. Rows give every field up to the text positionally, so a new field belongs after them
// or every row shifts.
struct TextCase {
  const char* what;
  const char* proxy;  // the proxy setting
  const char* host;
  int32_t port;
  bool secure;
  RequestText text;
  int32_t httpver = 1;
  const char* referrer = "";
  const char* body = "";           // the parameters or the POST body
  const char* authorization = "";  // the authorization setting (type 0)
  int32_t kind = kProxyNone;       // the plan's kind
  const char* expected = "";
};

// A page request whose authorization flag lets the authorization setting add a Basic Authorization
// line, as in the "alice:secret" row.
RequestText Page(const char* path, bool post = false, int32_t keepAlive = 1) {
  RequestText text;
  text.post = post;
  text.path = path;
  // GET joins the body onto the query: "/s?x=1" with body "q=a" goes out as "/s?x=1&q=a". POST
  // sends the body after the headers with a Content-Length, 7 for "a=1&b=2".
  text.joinQuery = !post;
  text.keepAlive = keepAlive;
  text.authorization = true;
  return text;
}

// A follow-up leaves authorization unset, so it carries neither an Authorization nor a
// Proxy-Authorization line, even with credentials in the setting and the proxy URL.
RequestText FollowUp(const char* path) {
  RequestText text;
  text.path = path;
  text.omitZeroPort = false;
  text.keepAlive = 1;
  return text;
}

RequestText Image(const char* path) {
  RequestText text = Page(path);
  text.image = true;
  return text;
}

// A preset value replaces the Basic line; forServer picks Authorization over Proxy-Authorization.
RequestText WithAuth(RequestText text, const char* value, bool forServer) {
  text.authValue = value;
  text.forServer = forServer;
  return text;
}

const TextCase kTextCases[] = {
    {"direct GET, keep-alive, no referrer", "", "www.example.com", 8080, false, Page("/p"),
     1, "", "", "", kProxyNone,
     "GET /p HTTP/1.1\r\nHost: www.example.com:8080\r\nConnection: Keep-Alive\r\n\r\n"},
    {"direct GET, keep-alive off, with referrer and query", "", "h", 80, false,
     Page("/s?x=1", false, 0), 1, "http://h/before", "q=a", "", kProxyNone,
     "GET /s?x=1&q=a HTTP/1.1\r\nHost: h\r\nReferrer: http://h/before\r\n"
     "Connection: close\r\n\r\n"},
    {"direct POST with body", "", "h", 443, true, Page("/f", true), 1, "", "a=1&b=2", "",
     kProxyNone,
     "POST /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
     "Content-Length: 7\r\nHost: h\r\nConnection: Keep-Alive\r\n\r\na=1&b=2"},
    {"HTTP/1.0: no connection header", "", "h", 81, false, Page("/old"), 0, "", "", "",
     kProxyNone, "GET /old HTTP/1.0\r\nHost: h:81\r\n\r\n"},
    {"plain proxy with credentials", "http://u:pw@127.0.0.1:3128", "www.example.com", 81, false,
     Page("/p"), 1, "http://www.example.com:81/a", "", "", kProxyHttp,
     "GET http://www.example.com:81/p HTTP/1.1\r\nHost: www.example.com:81\r\n"
     "Referrer: http://www.example.com:81/a\r\nProxy-Authorization: Basic dTpwdw==\r\n"
     "Proxy-Connection: Keep-Alive\r\n\r\n"},
    {"plain proxy, keep-alive off, port 80", "http://127.0.0.1:3128", "h", 80, false,
     Page("/p", false, 0), 1, "", "", "", kProxyHttp,
     "GET http://h/p HTTP/1.1\r\nHost: h\r\nProxy-Connection: close\r\n\r\n"},
    {"plain proxy, page with port 0", "http://127.0.0.1:3128", "h", 0, false, Page("/p"), 1, "",
     "", "", kProxyHttp,
     "GET http://h/p HTTP/1.1\r\nHost: h:0\r\nProxy-Connection: Keep-Alive\r\n\r\n"},
    {"plain proxy, follow-up with port 0", "http://u:pw@127.0.0.1:3128", "h", 0, false,
     FollowUp("/n"), 1, "", "", "alice:secret", kProxyHttp,
     "GET http://h:0/n HTTP/1.1\r\nHost: h:0\r\nProxy-Connection: Keep-Alive\r\n\r\n"},
    {"CONNECT tunnel: origin form, no proxy credentials", "httpc://u:pw@127.0.0.1:3128",
     "www.example.com", 443, true, Page("/t"), 1, "", "", "", kProxyHttpTunnel,
     "GET /t HTTP/1.1\r\nHost: www.example.com\r\nConnection: Keep-Alive\r\n\r\n"},
    {"secure through a plain proxy tunnels", "http://u:pw@127.0.0.1:3128", "h", 8443, true,
     Page("/t"), 1, "", "", "", kProxyHttpTunnel,
     "GET /t HTTP/1.1\r\nHost: h:8443\r\nConnection: Keep-Alive\r\n\r\n"},
    {"Basic authorization from the setting", "", "h", 80, false, Page("/a"), 1, "", "",
     "alice:secret", kProxyNone,
     "GET /a HTTP/1.1\r\nHost: h\r\nAuthorization: Basic YWxpY2U6c2VjcmV0\r\n"
     "Connection: Keep-Alive\r\n\r\n"},
    {"long Basic credentials are encoded whole", "", "h", 80, false, Page("/a"), 1, "", "",
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
     "xxxxxxxxxxxxxxxxxxxx",
     kProxyNone,
     "GET /a HTTP/1.1\r\nHost: h\r\nAuthorization: Basic "
     "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"
     "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eA==\r\nConnection: Keep-Alive\r\n\r\n"},
    {"a follow-up carries no authorization", "", "h", 80, false, FollowUp("/n"), 1, "", "",
     "alice:secret", kProxyNone, "GET /n HTTP/1.1\r\nHost: h\r\nConnection: Keep-Alive\r\n\r\n"},
    {"an NTLM value for the proxy: no Basic line", "http://u:pw@127.0.0.1:3128", "h", 80, false,
     WithAuth(Page("/a"), "NTLM TlRM", false), 1, "", "", "alice:secret", kProxyHttp,
     "GET http://h/a HTTP/1.1\r\nHost: h\r\nProxy-Authorization: NTLM TlRM\r\n"
     "Proxy-Connection: Keep-Alive\r\n\r\n"},
    {"an NTLM value for the server", "", "h", 80, false, WithAuth(Page("/a"), "NTLM TlRM", true),
     1, "", "", "alice:secret", kProxyNone,
     "GET /a HTTP/1.1\r\nHost: h\r\nAuthorization: NTLM TlRM\r\nConnection: Keep-Alive\r\n\r\n"},
    {"an image", "", "h", 80, false, Image("/i.gif"), 1, "http://h/page", "", "", kProxyNone,
     "GET /i.gif HTTP/1.1\r\nHost: h\r\nReferrer: http://h/page\r\nConnection: Keep-Alive\r\n"
     "Accept: image/gif, image/jpeg, image/x-xbitmap, */*\r\nPragma: no-cache\r\n\r\n"},
};

// One fixture carries settings, user, page and plan across every Build in a test, so each Build
// must reset whatever the next row could inherit.
class RequestPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user.testSet = &settings;
    settings.bypassproxy = 0;  // the plain host names of the table go through the proxy
  }
  void TearDown() override { page.FreeStrings(); }

  // Planning comes first because the plan's kind decides the text's form: absolute URI with
  // Proxy-Connection for a plain proxy, origin form with Connection direct or through a CONNECT
  // tunnel.
  std::string Build(const TextCase& c) {
    std::snprintf(settings.proxy, sizeof settings.proxy, "%s", c.proxy);
    std::snprintf(settings.authorization, sizeof settings.authorization, "%s", c.authorization);
    settings.httpver = c.httpver;
    user.referrer = c.referrer;
    // Cleared because the user persists between rows; a previous row's body would otherwise be
    // appended to this one.
    DynBufClear(user.body);
    DynBufAppendStr(&user.body, c.body);
    PlanConnection(user, c.host, c.port, c.secure, SetUpReport::kKeepNotes, plan);
    AppendRequestText(user, page, plan, c.text);
    // Built from the buffer's length, not a terminator, so the comparison covers exactly the bytes
    // written.
    return std::string(user.request, static_cast<size_t>(DynBufLength(user.request)));
  }

  CTestSet settings;
  CSession user;
  CPage page;
  ConnectionPlan plan;
};

TEST_F(RequestPathTest, FullTextTable) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Build(c), c.expected);
    EXPECT_EQ(plan.kind, c.kind);
    EXPECT_STREQ(plan.connectHost, c.kind != kProxyNone ? "127.0.0.1" : c.host);
    EXPECT_EQ(plan.connectPort, c.kind != kProxyNone ? 3128 : c.port);
    // The user records the origin host and port even when the connection goes to the proxy.
    EXPECT_EQ(user.lastHost, c.host);
    EXPECT_EQ(user.lastPort, c.port);
  }
}

TEST_F(RequestPathTest, UnchangingLinesAreBuiltOnceAndFollowTheirInputs) {
  // The plain-proxy row with credentials, whose text has a Host line, an absolute prefix and a
  // Proxy-Authorization line.
  const TextCase& proxied = kTextCases[4];
  const std::string first = Build(proxied);
  // The build count after the first request is the baseline; repeats of the same inputs must leave
  // it unchanged.
  const int32_t builds = user.requestLines.Builds();
  // Host, absolute prefix and the proxy's Basic line: built for the first
  // request only.
  EXPECT_EQ(Build(proxied), first);
  EXPECT_EQ(Build(proxied), first);
  EXPECT_EQ(user.requestLines.Builds(), builds);
  // Another port rebuilds what names it, and the text follows.
  TextCase other = proxied;
  other.port = 82;
  const std::string moved = Build(other);
  // Port 82 names both the Host line and the absolute prefix, so exactly two are rebuilt; the
  // Basic line, which names no port, is kept.
  EXPECT_EQ(user.requestLines.Builds(), builds + 2);
  EXPECT_NE(moved.find("GET http://www.example.com:82/p "), std::string::npos) << moved;
  EXPECT_NE(moved.find("\r\nHost: www.example.com:82\r\n"), std::string::npos) << moved;
  // Other credentials: a new Basic line; none: no line at all.
  other.proxy = "http://v:pw@127.0.0.1:3128";
  EXPECT_NE(Build(other).find("Proxy-Authorization: Basic djpwdw==\r\n"), std::string::npos);
  other.proxy = "http://127.0.0.1:3128";
  EXPECT_EQ(Build(other).find("Proxy-Authorization"), std::string::npos);
  // Returning to the first inputs must give the first text byte for byte, so no line built for
  // port 82 or other credentials lingers.
  EXPECT_EQ(Build(proxied), first);
}

TEST_F(RequestPathTest, SteadyRequestTextKeepsItsBuffers) {
  // Once the request buffer has grown, the same request writes into the
  // same storage: nothing is allocated or moved.
  TextCase c = kTextCases[1];
  const std::string first = Build(c);
  const char* storage = user.request;
  const int32_t capacity = DynBufCapacity(user.request);
  // ASSERT stops at the first differing text instead of reporting a hundred failures.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Build(c), first);
  EXPECT_EQ(user.request, storage);
  // Unchanged pointer and capacity together show that the buffer was neither reallocated nor
  // moved.
  EXPECT_EQ(DynBufCapacity(user.request), capacity);
}

}  // namespace
