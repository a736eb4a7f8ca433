// The page request against the Python peer's HTTP mode: the request texts
// byte for byte, the latest host and the referrer, keep-alive reuse, the
// classification and the content check, and a refused connect.
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "../engine/MessageCapture.h"
#include "RequestFixture.h"
#include "patterns/CRegex.h"
#include "testlang/RegexCompile.h"
#include "testlang/SequenceItem.h"
#include "testlang/ParamNode.h"
#include "tests/TimeBounds.h"

namespace {

using namespace requesttest;

std::unique_ptr<ParamNode> Param(const char* name, const char* value,
                                 std::unique_ptr<ParamNode> next = nullptr) {
  std::unique_ptr<ParamNode> p = MakeLiteralParam(name, value);
  p->nextParam = std::move(next);
  return p;
}

char* Text(const std::string& text) {
  char* buffer = DynBufAlloc(static_cast<int32_t>(text.size()));
  DynBufAppend(&buffer, text.data(), static_cast<int32_t>(text.size()));
  return buffer;
}

class RequestPageTest : public UserFixture {
 protected:
  void SetUp() override {
    UserFixture::SetUp();
    std::strcpy(settings.server, "127.0.0.1");
  }
  void TearDown() override {
    for (CPage* p : {&page, &other}) {
      p->FreeStrings();
    }
    UserFixture::TearDown();
  }
  void Serve(const std::vector<std::pair<std::string, std::vector<std::string>>>& routes) {
    ASSERT_TRUE(peer.Start(routes)) << peer.Log();
  }
  // page: uri on the peer, keep-alive on, no server of its own.
  void Page(CPage& p, const char* uri, int32_t port = 0) {
    p.FreeStrings();
    p.uri = strdup(uri);
    p.port = port != 0 ? port : peer.port();
    p.keepalive = 1;
  }
  int32_t Request(CPage& p, int32_t image = 0, const char* auth = nullptr, bool forServer = true) {
    RequestOptions options;
    options.image = image != 0;
    options.authValue = auth;
    options.forServer = forServer;
    outcome = user.RequestPage(&p, options);
    status = outcome.status;
    return outcome.result;
  }
  std::string HostLine() const { return "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"; }

  HttpPeer peer;
  CPage page;
  CPage other;
  RequestOutcome outcome;  // of the latest Request
  int32_t status = -1;     // outcome.status
};

TEST_F(RequestPageTest, GetWithQuery) {
  Serve({{"/search", {Reply({Send(Ok("found"))})}}});
  Page(page, "/search");
  page.localParams = Param("q", "abc", Param("n", "1"));
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(peer.Request(0),
            "GET /search?q=abc&n=1 HTTP/1.1\r\n" + HostLine() + "Connection: Keep-Alive\r\n\r\n");
  EXPECT_STREQ(user.lastPage, "found");
  EXPECT_EQ(user.pagesMade, 1);
  EXPECT_EQ(settings.requestsIssued, 1);
  EXPECT_EQ(settings.statusCounts[200], 1);
}

// A path that carries a query already gets the parameters behind an "&";
// a second "?" would turn them into part of the last value.
TEST_F(RequestPageTest, GetWithQueryInThePathJoinsWithAmpersand) {
  Serve({{"*", {Reply({Send(Ok("found"))})}}});
  Page(page, "/search?lang=en");
  page.localParams = Param("q", "abc", Param("n", "1"));
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(peer.Request(0), "GET /search?lang=en&q=abc&n=1 HTTP/1.1\r\n" + HostLine() +
                                 "Connection: Keep-Alive\r\n\r\n");
}

TEST_F(RequestPageTest, GetWithoutParametersHasNoQuestionMark) {
  Serve({{"*", {Reply({Send(Ok("x"))})}}});
  Page(page, "/plain");
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(peer.Request(0), "GET /plain HTTP/1.1\r\n" + HostLine() + "Connection: Keep-Alive\r\n\r\n");
}

TEST_F(RequestPageTest, PostBodies) {
  Serve({{"*", {Reply({Send(Ok("x"))})}}});
  // Urlencoded.
  Page(page, "/form");
  page.method = 1;
  page.localParams = Param("a", "1", Param("b", "2"));
  EXPECT_GE(Request(page), 0);
  const std::string referrer = "Referrer: http://127.0.0.1:" + std::to_string(peer.port());
  EXPECT_EQ(peer.Request(0),
            "POST /form HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 7\r\n" + HostLine() + "Connection: Keep-Alive\r\n\r\na=1&b=2");

  // Multipart, with the boundary drawn for this request.
  Page(other, "/upload");
  other.method = 1;
  other.multipart = 1;
  other.localParams = Param("f", "v");
  EXPECT_GE(Request(other), 0);
  ASSERT_NE(other.boundary, nullptr);
  const std::string boundary = other.boundary;
  const std::string body(user.body, static_cast<size_t>(DynBufLength(user.body)));
  EXPECT_EQ(peer.Request(1),
            "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + HostLine() +
                referrer + "/form\r\nConnection: Keep-Alive\r\n\r\n" + body);
}

TEST_F(RequestPageTest, ContentTemplateAndHeaderAndCustomTexts) {
  Serve({{"*", {Reply({Send(Ok("x"))})}}});
  const std::string referrer = "Referrer: http://127.0.0.1:" + std::to_string(peer.port());
  // A content template makes a POST of the template's values, with the
  // $header text as its only content type.
  Page(page, "/svc");
  page.content = Text("");
  page.headerText = Text("Content-Type: text/xml\r\n");
  page.customText = Text("SOAPAction: run\r\n");
  page.localParams = Param("pcontent", "<x/>");
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(peer.Request(0), "POST /svc HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n" +
                                 HostLine() + "Connection: Keep-Alive\r\nSOAPAction: run\r\n\r\n<x/>");
  // A $header text on a form POST gives way to a $custom content type.
  Page(other, "/form");
  other.method = 1;
  other.headerText = Text("Content-Type: text/plain\r\n");
  other.customText = Text("content-TYPE: app/own\r\n");
  other.localParams = Param("a", "1");
  EXPECT_GE(Request(other), 0);
  EXPECT_EQ(peer.Request(1), "POST /form HTTP/1.1\r\nContent-Length: 3\r\n" + HostLine() + referrer +
                                 "/svc\r\nConnection: Keep-Alive\r\ncontent-TYPE: app/own\r\n\r\na=1");
}

TEST_F(RequestPageTest, AbsoluteFormThroughAPlainProxyWithProxyBasic) {
  Serve({{"/p", {Reply({Send(Ok("via proxy"))})}}});
  std::snprintf(settings.proxy, sizeof settings.proxy, "http://user:pw@127.0.0.1:%d", peer.port());
  Page(page, "/p", 81);
  page.server = strdup("www.example.com");
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(peer.Request(0),
            "GET http://www.example.com:81/p HTTP/1.1\r\nHost: www.example.com:81\r\n"
            "Proxy-Authorization: Basic dXNlcjpwdw==\r\nProxy-Connection: Keep-Alive\r\n\r\n");
  // A page without a server of its own goes to the latest host, and the
  // absolute form carries that page's own port.
  Page(other, "/p", 80);
  EXPECT_GE(Request(other), 0);
  EXPECT_EQ(peer.Request(1),
            "GET http://www.example.com/p HTTP/1.1\r\nHost: www.example.com\r\n"
            "Referrer: http://www.example.com:81/p\r\n"
            "Proxy-Authorization: Basic dXNlcjpwdw==\r\nProxy-Connection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(peer.Accepts(), 1);
}

TEST_F(RequestPageTest, ImageRequestChangesNoUserState) {
  Serve({{"*", {Reply({Send(Ok("GIF89a"))})}}});
  Page(page, "/img.gif");
  user.referrer = "http://before/";
  DynBufAppendStr(&user.lastPage, "kept");
  EXPECT_GE(Request(page, 1), 0);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(peer.Request(0), "GET /img.gif HTTP/1.1\r\n" + HostLine() +
                                 "Referrer: http://before/\r\nConnection: Keep-Alive\r\n"
                                 "Accept: image/gif, image/jpeg, image/x-xbitmap, */*\r\n"
                                 "Pragma: no-cache\r\n\r\n");
  EXPECT_EQ(user.referrer, "http://before/");
  EXPECT_STREQ(user.lastPage, "kept");
  EXPECT_EQ(user.pagesMade, 0);
  EXPECT_EQ(settings.requestsIssued, 0);
  EXPECT_EQ(settings.statusCounts[200], 0);
}

TEST_F(RequestPageTest, AuthorizationForms) {
  Serve({{"*", {Reply({Send(Ok("x"))})}}});
  std::strcpy(settings.authorization, "alice:secret");
  Page(page, "/a");
  EXPECT_GE(Request(page), 0);
  EXPECT_NE(peer.Request(0).find("\r\nAuthorization: Basic YWxpY2U6c2VjcmV0\r\nConnection:"),
            std::string::npos);
  EXPECT_EQ(LogText().find("YWxpY2U6c2VjcmV0"), std::string::npos);
  settings.authorizationtype = 1;
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(peer.Request(1).find("Authorization"), std::string::npos);
  EXPECT_GE(Request(page, 0, "NTLM TlRMTVNTUAAB"), 0);
  EXPECT_NE(peer.Request(2).find("\r\nAuthorization: NTLM TlRMTVNTUAAB\r\n"), std::string::npos);
  EXPECT_GE(Request(page, 0, "NTLM TlRMTVNTUAAB", false), 0);
  EXPECT_EQ(peer.Request(3).find("Authorization"), std::string::npos);  // direct: no proxy line
}

TEST_F(RequestPageTest, Http10HasNoConnectionHeaderAndCloses) {
  Serve({{"*", {Reply({Send(Ok("x")), Sleep(2000)})}}});
  settings.httpver = 0;
  Page(page, "/old");
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(peer.Request(0), "GET /old HTTP/1.0\r\n" + HostLine() + "\r\n");
  EXPECT_EQ(page.keepalive, 0);
  EXPECT_EQ(user.idleConnection, nullptr);
}

TEST_F(RequestPageTest, CommonHeadersInTheirOrder) {
  // No Set-Cookie in the reply: the list the test lays out stays its own.
  Serve({{"*", {Reply({Send(Ok("x"))})}}});
  SequenceItem second{strdup("X-Two: 2"), nullptr, nullptr};
  SequenceItem first{strdup("X-One: 1"), nullptr, &second};
  settings.headerLines = &first;
  settings.proxynocache = 1;
  settings.proxyemulation = 1;
  user.clientNumber = 299;
  user.cookies.Store("a", "1");
  user.cookies.Store("b", "2");
  user.cookies.Delete("b");
  user.cookies.Store("c", "3");
  Page(page, "/h");
  EXPECT_GE(Request(page), 0);
  user.cookies.Clear();
  settings.headerLines = nullptr;
  for (char* s : {first.text, second.text}) std::free(s);
  EXPECT_EQ(peer.Request(0), "GET /h HTTP/1.1\r\n" + HostLine() +
                                 "Cookie: a=1;c=3\r\nX-One: 1\r\nX-Two: 2\r\nPragma: nocache\r\n"
                                 "X-Forwarded-For: 192.168.2.46\r\nConnection: Keep-Alive\r\n\r\n");
}

TEST_F(RequestPageTest, ProxyMaskExpansion) {
  Serve({{"*", {Reply({Send(Ok("x"))})}}});
  settings.proxyemulation = 1;
  struct Case {
    const char* mask;
    uint16_t client;
    int32_t iterations;
    const char* sent;
  } cases[] = {
      {"10.$C2.$C1.1", 0, 0, "10.1.1.1"},        {"172.16.$R2.$R1", 0, 508, "172.16.3.1"},
      {"1.2.3.4", 7, 7, "1.2.3.4"},              {"9.$X1.$C1", 5, 0, "9..6"},
      {"8.8.$C", 0, 0, "8.8."},                  {"$C1$C2", 253, 0, "2541"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    std::strcpy(settings.proxymask, c.mask);
    user.clientNumber = c.client;
    user.iterations = c.iterations;
    Page(page, "/m");
    EXPECT_GE(Request(page), 0);
    EXPECT_NE(peer.Request(k++).find(std::string("\r\nX-Forwarded-For: ") + c.sent + "\r\n"),
              std::string::npos);
  }
}

TEST_F(RequestPageTest, LatestHostAndReferrer) {
  Serve({{"*", {Reply({Send(Ok("x"))})}}});
  std::strcpy(settings.server, "localhost");
  Page(page, "/first");
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(peer.Request(0).substr(0, 60).find("Host: localhost:"), 21u);
  EXPECT_EQ(user.lastHost, "localhost");
  Page(other, "/second");
  other.server = strdup("127.0.0.1");
  EXPECT_GE(Request(other), 0);
  EXPECT_NE(peer.Request(1).find(HostLine() + "Referrer: http://localhost:" +
                                 std::to_string(peer.port()) + "/first\r\n"),
            std::string::npos);
  // Without a server of its own, the page goes to the latest host.
  EXPECT_GE(Request(page), 0);
  EXPECT_NE(peer.Request(2).find(HostLine() + "Referrer: http://127.0.0.1:" +
                                 std::to_string(peer.port()) + "/second\r\n"),
            std::string::npos);
  EXPECT_EQ(user.referrer, "http://127.0.0.1:" + std::to_string(peer.port()) + "/first");
}

TEST_F(RequestPageTest, KeepAliveReuseAndAStaleConnection) {
  Serve({{"/keep", {Reply({Send(Ok("k"))})}},
         {"/drop", {Reply({Send(Ok("d")), Sleep(200), Close()})}}});
  Page(page, "/keep");
  EXPECT_GE(Request(page), 0);
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(peer.Accepts(), 1);
  // The server closes the kept connection after its reply: the next GET
  // meets the close before any byte of an answer and goes out again on a
  // new connection, without an error.
  Page(other, "/drop");
  EXPECT_GE(Request(other), 0);
  ASSERT_TRUE(peer.HasRequest(2));
  // The close has reached the kept connection.
  ASSERT_NE(user.idleConnection, nullptr);
  pollfd closed{user.idleConnection->GetSocket(), POLLRDHUP, 0};
  ASSERT_EQ(1, poll(&closed, 1, timebounds::kEventMs));
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(peer.Accepts(), 2);
  EXPECT_GE(Request(page), 0);
  EXPECT_EQ(peer.Accepts(), 2);
  EXPECT_EQ(LogText().find("Error("), std::string::npos) << LogText();
}

TEST_F(RequestPageTest, KeptConnectionClosedUnderTheRequest) {
  // The server takes the request on the kept connection and closes or
  // resets it without a byte of reply: a GET goes out once more on a new
  // connection, a POST is never sent twice.
  struct Case {
    const char* end;
    bool post;
  } cases[] = {{"close", false}, {"rst", false}, {"close", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.end) + (c.post ? " POST" : " GET"));
    HttpPeer one;
    const std::string end = std::string("{\"") + c.end + "\": true}";
    ASSERT_TRUE(one.Start({{"/r", {Reply({Send(Ok("1"))}), Reply({end}), Reply({Send(Ok("3"))})}}}));
    Page(page, "/r", one.port());
    page.method = c.post ? 1 : 0;
    EXPECT_GE(Request(page), 0);
    ASSERT_NE(user.idleConnection, nullptr);
    const int32_t againBefore = user.requestsSentAgain;
    const int32_t result = Request(page);
    // Each resend is counted, for the report.
    EXPECT_EQ(user.requestsSentAgain - againBefore, c.post ? 0 : 1);
    if (c.post) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(one.Request(2, 300), "");
      EXPECT_EQ(one.Accepts(), 1);
    } else {
      EXPECT_GE(result, 0);
      EXPECT_EQ(std::string(user.lastPage), "3");
      EXPECT_EQ(one.Request(1), one.Request(2));
      EXPECT_EQ(one.Accepts(), 2);
    }
    EXPECT_EQ(LogText().find("Error(HDR): 10035"), std::string::npos) << LogText();
    user.DropIdleConnection();
  }
}

TEST_F(RequestPageTest, KeptConnectionThatStaysSilentTimesOutOnce) {
  // The server answers the first request on the connection and takes the
  // second without a word: one time-out and the page fails. It is not the
  // server's close, so nothing goes out again, GET or POST.
  settings.timeout = 1;
  for (const bool post : {false, true}) {
    SCOPED_TRACE(post ? "POST" : "GET");
    HttpPeer one;
    ASSERT_TRUE(one.Start({{"/s", {Reply({Send(Ok("1"))}), Reply({Sleep(40000)}),
                                   Reply({Send(Ok("3"))})}}}));
    Page(page, "/s", one.port());
    page.method = post ? 1 : 0;
    EXPECT_GE(Request(page), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Request(page), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(one.Accepts(), 1);
    EXPECT_FALSE(one.HasRequest(2));
    EXPECT_NE(outcome.reason.find("(timed out)"), std::string::npos) << outcome.reason;
    const std::string log = LogText();
    EXPECT_EQ(log.find("sending again"), std::string::npos) << log;
    EXPECT_NE(log.find("Error(HDR): 10060 timed out"), std::string::npos) << log;
    user.DropIdleConnection();
  }
}

TEST_F(RequestPageTest, FailureReasonComesFromTheFailure) {
  // Each reply breaks the exchange in its own way and then waits: no stale
  // socket error of an earlier call may stand in for the reason.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string reply;
    const char* reason;
    std::string end = Sleep(10000);  // the reply's last action
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(1100000, 'a'),
       "header block exceeds 1048576 bytes"},
      {chunked + "zz\r\n", "malformed chunk"},
      {chunked + "3\r\nabc--", "malformed chunk"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabc",
       "conflicting Content-Length values"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "closed by the peer", Close()},
      {"HTTP/1.1 200 OK\r\n\r\nabc", "the connection was reset before the body ended",
       "{\"rst\": true}"},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> routes;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    routes.push_back({"/f" + std::to_string(i), {Reply({Send(cases[i].reply), cases[i].end})}});
  }
  Serve(routes);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].reason);
    Page(page, ("/f" + std::to_string(i)).c_str());
    EXPECT_EQ(Request(page), -1);
    EXPECT_EQ(outcome.reason, "no complete response from 127.0.0.1:" +
                                      std::to_string(peer.port()) + " (" + cases[i].reason + ")");
  }
}

TEST_F(RequestPageTest, LengthThatCannotBeReadFailsThePage) {
  // Each reply sends 2 bytes of body and closes. A length that is no plain
  // decimal number fails the page on the network, named in the reason (what
  // the first-failure line prints) and in the user's log; a valid length
  // that the body does not reach fails as a cut body.
  struct Case {
    const char* length;
    const char* why;  // in the reason
    const char* log;  // the exchange's line in the log
  } cases[] = {
      {"12abc", "invalid Content-Length", "Error(HDR): invalid Content-Length\n"},
      {"-5", "invalid Content-Length", "Error(HDR): invalid Content-Length\n"},
      {"99999999999999999999999", "invalid Content-Length", "Error(HDR): invalid Content-Length\n"},
      {"12", "closed by the peer", "Error(BODY): "},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> routes;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    routes.push_back({"/l" + std::to_string(i),
                      {Reply({Send(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") +
                                   cases[i].length + "\r\n\r\nok"),
                              Close()})}});
  }
  Serve(routes);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].length);
    const size_t logBefore = LogText().size();
    Page(page, ("/l" + std::to_string(i)).c_str());
    EXPECT_EQ(Request(page), PAGE_RESULT_NETWORK_ERROR);
    EXPECT_EQ(outcome.reason, "no complete response from 127.0.0.1:" +
                                  std::to_string(peer.port()) + " (" + cases[i].why + ")");
    EXPECT_NE(LogText().find(cases[i].log, logBefore), std::string::npos) << LogText();
  }
  EXPECT_EQ(settings.statusCounts[200], 0);
}

TEST_F(RequestPageTest, AnswerBeforeTheBodyGivesThePageItsStatus) {
  // A server that refuses a long POST after its header block and closes
  // with the body unread: the page gets the status of that answer, counted
  // and named, not the reset that ended the send.
  HttpPeer early;
  ASSERT_TRUE(early.StartMode(
      "early", "{\"routes\": {\"/up\": [" +
                   Reply({Send("HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 0\r\n"
                               "Connection: close\r\n\r\n"),
                          Close()}) +
                   "]}}"))
      << early.Log();
  Page(page, "/up", early.port());
  page.method = 1;
  // More than the socket buffers of both ends hold.
  page.localParams = Param("f", std::string(16 << 20, 'v').c_str());
  EXPECT_EQ(Request(page), PAGE_RESULT_HTTP_ERROR) << LogText();
  EXPECT_EQ(status, 413);
  EXPECT_EQ(outcome.reason, "HTTP status 413");
  EXPECT_EQ(settings.statusCounts[413], 1);
  EXPECT_EQ(user.idleConnection, nullptr);
}

TEST_F(RequestPageTest, Classification) {
  struct Case {
    const char* reply;
    int32_t status;
    bool time;  // else -2
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", 200, true},
      {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", 302, true},  // no Location: final
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 404, false},
      {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", 401, true},
      {"HTTP/1.1 407 Proxy\r\nContent-Length: 0\r\n\r\n", 407, true},
      {"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", 500, false},
      {"HTTP/1.1 -5 Odd\r\nContent-Length: 0\r\n\r\n", -5, false},
      {"HTTP/1.1 1200 Big\r\nContent-Length: 0\r\n\r\n", 1200, false},
      {"HTTP/1.1 OK\r\n\r\n", 0, false},
      // Bodiless answers keep their class; an interim one is read past and
      // never counted.
      {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", 204, false},
      {"HTTP/1.1 304 Not Modified\r\n\r\n", 304, false},
      {"HTTP/1.1 101 Switching Protocols\r\n\r\n", 101, false},
      {"HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", 200,
       true},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> routes;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    routes.push_back({"/c" + std::to_string(i), {Reply({Send(cases[i].reply), Close()})}});
  }
  Serve(routes);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].reply);
    Page(page, ("/c" + std::to_string(i)).c_str());
    page.keepalive = 0;  // every reply ends with a close
    const int32_t result = Request(page);
    EXPECT_EQ(status, cases[i].status);
    if (cases[i].time) {
      EXPECT_GE(result, 0);
    } else {
      EXPECT_EQ(result, -2);
    }
  }
  EXPECT_EQ(settings.statusCounts[404], 1);
  EXPECT_EQ(settings.statusCounts[0], 1);
  EXPECT_EQ(settings.statusCounts[204], 1);
  EXPECT_EQ(settings.statusCounts[103], 0);
  EXPECT_EQ(settings.statusCounts[200], 2);
  EXPECT_EQ(settings.requestsIssued, 13);
}

// A body of n bytes of short words that ends in "Disk Error".
std::string WordsEndingInDiskError(size_t n) {
  std::string body;
  body.reserve(n + 16);
  while (body.size() < n) body += "lorem ipsum dolor sit amet ";
  return body + "Disk Error";
}

TEST_F(RequestPageTest, ContentCheck) {
  // Each case: a pattern over a body. The check sees the whole body, NUL
  // bytes included; a match that gives up is neither a match nor a miss and
  // fails the page with its own reason, named to the host once per pattern
  // and into the user's log each time.
  const std::string lazyWords = "/(\\w+) Error/";
  const std::string nested = "/(a+)+b|Error/";
  const std::string gaveUp = " gave up after 10000000 steps";
  struct Case {
    std::string body;
    std::string pattern;
    int32_t negate;
    const char* reason;  // "" for a page that passes
  } cases[] = {
      {"an error page", "/error/", 0, "the content check matched"},
      {"all fine", "/error/", 0, ""},
      {"an error page", "/error/", 1, ""},
      {"all fine", "/error/", 1, "the content check found no match"},
      {std::string("ok\0 Error: database down", 24), "/Error/", 0, "the content check matched"},
      {std::string("ok\0 Error: database down", 24), "/Error/", 1, ""},
      {std::string("\0\0 the end", 10), "/end$/", 1, ""},
      {WordsEndingInDiskError(100000), lazyWords, 0, "the content check matched"},
      {WordsEndingInDiskError(1 << 20), lazyWords, 0, "gave up"},
      {std::string(30, 'a') + " Error", nested, 0, "gave up"},
      {std::string(30, 'a') + " Error", nested, 1, "gave up"},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> routes;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    routes.push_back({"/k" + std::to_string(i), {Reply({Send(Ok(cases[i].body))})}});
  }
  Serve(routes);
  MessageCapture messages;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::to_string(i) + ": " + c.pattern + (c.negate ? " !" : ""));
    std::unique_ptr<CRegex> pattern = CompileTestRegex(c.pattern.c_str());
    ASSERT_NE(pattern, nullptr);
    Page(page, ("/k" + std::to_string(i)).c_str());
    page.failRegex = pattern.get();
    page.failNegate = c.negate;
    const size_t logBefore = LogText().size();
    const int32_t result = Request(page);
    page.failRegex = nullptr;
    ASSERT_EQ(DynBufLength(user.lastPage), static_cast<int32_t>(c.body.size()));
    if (c.reason[0] == '\0') {
      EXPECT_GE(result, 0);
      continue;
    }
    EXPECT_EQ(result, PAGE_RESULT_CONTENT_FAILED);
    if (std::string(c.reason) != "gave up") {
      EXPECT_EQ(outcome.reason, c.reason);
      continue;
    }
    const std::string named = "the check " + c.pattern + gaveUp;
    EXPECT_EQ(outcome.reason, named);
    EXPECT_NE(LogText().find(named + "\n", logBefore), std::string::npos) << LogText();
  }
  // Once per pattern: the nested one gave up twice.
  EXPECT_EQ(messages.Take(), (std::vector<std::string>{"the check " + lazyWords + gaveUp,
                                                       "the check " + nested + gaveUp}));
}

TEST_F(RequestPageTest, CheckedPatternWithControlBytesIsNamedEscaped) {
  Serve({{"/t", {Reply({Send(Ok(std::string(30, 'a')))})}}});
  std::unique_ptr<CRegex> pattern = CompileTestRegex("/(a+)+\tb|Error/");
  ASSERT_NE(pattern, nullptr);
  Page(page, "/t");
  page.failRegex = pattern.get();
  MessageCapture messages;
  EXPECT_EQ(Request(page), PAGE_RESULT_CONTENT_FAILED);
  page.failRegex = nullptr;
  EXPECT_EQ(outcome.reason, "the check /(a+)+\\tb|Error/ gave up after 10000000 steps");
}

TEST_F(RequestPageTest, FailedSetUpIsLoggedAndNeverKept) {
  // SSL towards a peer that closes during the handshake.
  nettest::PythonPeer closing;
  ASSERT_TRUE(closing.Start("tcp", "{\"connections\": [[{\"recv\": 5}, {\"close\": true}]]}"));
  Page(page, "/s", closing.port());
  page.secure = 2;
  EXPECT_EQ(Request(page), -1);
  const std::string target = "127.0.0.1:" + std::to_string(closing.port());
  EXPECT_EQ(LogText(), "\r\nConnecting to remote host: " + target +
                           "...\r\nActivating SSL...\r\nFailed to activate SSL.\r\n");
  EXPECT_EQ(user.idleConnection, nullptr);

  // A CONNECT tunnel that the proxy refuses.
  nettest::PythonPeer refusing;
  ASSERT_TRUE(refusing.Start("tcp", "{\"connections\": [[{\"recvuntil\": \"\\r\\n\\r\\n\"}, "
                                    "{\"send\": \"HTTP/1.0 403 Forbidden\\r\\n\\r\\n\"}, "
                                    "{\"sleep\": 2000}]]}"));
  std::snprintf(settings.proxy, sizeof settings.proxy, "httpc://127.0.0.1:%d", refusing.port());
  Page(other, "/t", 8080);
  other.server = strdup("www.example.com");
  EXPECT_EQ(Request(other), -1);
  const std::string log = LogText();
  EXPECT_NE(log.find("CONNECT www.example.com:8080 HTTP/1.0\r\n"), std::string::npos) << log;
  // The failure names the proxy's answer, not the last socket error.
  const std::string reason = "the proxy answered \"HTTP/1.0 403 Forbidden\"";
  EXPECT_NE(log.find("Server rejected CONNECT request.\r\nFailed to connect to remote host (" +
                     reason + ").\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(outcome.reason, "the proxy 127.0.0.1:" + std::to_string(refusing.port()) +
                                " did not connect to www.example.com:8080 (" + reason + ")");
  EXPECT_EQ(user.idleConnection, nullptr);
  EXPECT_EQ(user.pagesMade, 0);
}

TEST_F(RequestPageTest, RefusedConnectChangesNothing) {
  const int port = nettest::FreePort();
  Page(page, "/none", port);
  // A counter and a random number: neither may be consumed by a request
  // that never got a connection.
  auto random = std::make_unique<ParamNode>();
  random->name = "r";
  random->words = NRandWords{1, 1000, ""};
  random->nextParam = std::make_unique<ParamNode>();
  random->nextParam->name = "s";
  random->nextParam->words = SeqWords{};  // counter 0
  page.localParams = std::move(random);
  int32_t counters[1] = {5};
  user.seqCounters = counters;
  user.seed = 12345;
  EXPECT_EQ(Request(page), -1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(user.seed, 12345u);
  EXPECT_EQ(counters[0], 5);
  EXPECT_EQ(user.pagesMade, 0);
  EXPECT_EQ(settings.requestsIssued, 0);
  EXPECT_EQ(user.referrer, "");
  EXPECT_EQ(user.idleConnection, nullptr);
  const std::string target = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(LogText(), "\r\nConnecting to remote host: " + target +
                           "...\r\nFailed to connect to remote host: " + target +
                           " (err=0x274d connection refused).\r\n");
  EXPECT_EQ(outcome.reason, "cannot connect to " + target + " (connection refused)");
  // The same page against a server consumes both.
  Serve({{"*", {Reply({Send(Ok("x"))})}}});
  page.port = peer.port();
  EXPECT_GE(Request(page), 0);
  EXPECT_NE(user.seed, 12345u);
  EXPECT_EQ(counters[0], 6);
  EXPECT_NE(peer.Request(0).find("&s=5 HTTP/1.1\r\n"), std::string::npos) << peer.Request(0);
  user.seqCounters = {};
}

}  // namespace
