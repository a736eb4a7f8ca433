// The whole request path against real peers: nginx directly and over TLS,
// tinyproxy as a plain proxy and as a CONNECT tunnel, microsocks and dante.
// Every peer runs on 127.0.0.1 with a config written into a temp dir.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "include/dulpcore.h"
#include "net/CConnection.h"
#include "platform/Files.h"
#include "tests/integration/RealPeers.h"
#include "platform/Sockets.h"
#include "tests/TimeBounds.h"
#include "tests/net/NetPeer.h"
#include "testlang/CPage.h"
#include "testlang/SequenceItem.h"
#include "vuser/CSession.h"
#include "vuser/HttpText.h"

namespace {

using nettest::TempDir;
using realpeers::Daemon;
using realpeers::kPage;
using realpeers::Nginx;

class HttpRealPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx.Start()) << nginx.error();
    user.testSet = &settings;
    settings.round = 0;
    std::strcpy(settings.server, "127.0.0.1");
    settings.log = 1;
    logPath = logDir.File("user.log");
    user.logFile = platform::OpenFile(logPath.c_str(), platform::kFileWrite);
  }
  void TearDown() override {
    user.DropIdleConnection();
    user.CloseLog();
    page.FreeStrings();
  }
  std::string Log() const { return nettest::ReadFile(logPath); }
  int32_t Get(const char* uri, int port, int32_t secure = 0, int32_t keepalive = 1) {
    page.FreeStrings();
    page.uri = strdup(uri);
    page.server = strdup("127.0.0.1");
    page.port = port;
    page.keepalive = keepalive;
    page.secure = secure;
    const RequestOutcome outcome = user.RequestPage(&page);
    status = outcome.status;
    return outcome.result;
  }
  void SetProxy(const char* scheme, int port) {
    std::snprintf(settings.proxy, sizeof settings.proxy, "%s//127.0.0.1:%d", scheme, port);
  }
  // Two keep-alive requests for /page.html: both 200 with the page, and
  // the second on the first one's connection.
  void ExpectTwoPages(int port, int32_t secure = 0) {
    ASSERT_GE(Get("/page.html", port, secure), 0) << Log();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(std::string(user.lastPage), kPage);
    CConnection* kept = user.idleConnection;
    EXPECT_NE(kept, nullptr);
    ASSERT_GE(Get("/page.html", port, secure), 0) << Log();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(user.idleConnection, kept);
  }

  Nginx nginx;
  TempDir logDir;
  std::string logPath;
  CTestSet settings;
  CSession user;
  CPage page;
  int32_t status = 0;
};

TEST_F(HttpRealPeersTest, NginxDirect) {
  ExpectTwoPages(nginx.plain());
  std::string expected;
  for (int i = 0; i < 256; ++i) expected += "bb";
  ASSERT_GE(Get("/chunked/page.html", nginx.plain()), 0);
  EXPECT_NE(std::string(user.response).find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_EQ(std::string(user.lastPage), expected);
  EXPECT_EQ(Get("/missing.html", nginx.plain()), -2);
  EXPECT_EQ(status, 404);
}

TEST_F(HttpRealPeersTest, NginxOverTls) { ExpectTwoPages(nginx.tls(), 2); }

// A request of 2 KB on a kept connection goes out in one send, on a socket
// that never holds a send back (TCP_NODELAY), plain and over TLS: no part
// of it waits for nginx's delayed acknowledgement of the part before.
TEST_F(HttpRealPeersTest, LongRequestGoesOutInOneSendThatNothingHolds) {
  const std::string uri = "/page.html?q=" + std::string(2000, 'a');
  for (int32_t secure : {0, 2}) {
    SCOPED_TRACE(secure);
    const int port = secure != 0 ? nginx.tls() : nginx.plain();
    ASSERT_GE(Get(uri.c_str(), port, secure), 0) << Log();
    const int64_t before = platform::SocketSendCallCount();
    ASSERT_GE(Get(uri.c_str(), port, secure), 0) << Log();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(platform::SocketSendCallCount() - before, 1);
    ASSERT_NE(user.idleConnection, nullptr);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(0, getsockopt(user.idleConnection->GetSocket(), IPPROTO_TCP, TCP_NODELAY, &noDelay,
                            &length));
    EXPECT_NE(noDelay, 0);
  }
}

TEST_F(HttpRealPeersTest, KeptConnectionThatNginxClosedCostsNoError) {
  // nginx closes the idle connection after 1 s. The next GET meets the
  // close and goes out again on a new connection; a POST, never sent twice,
  // looks before it is sent. Plain and over TLS, no error either way.
  struct Case {
    int port;
    int32_t secure;
    int32_t method;
    const char* uri;
  } cases[] = {{nginx.plain(), 0, 0, "/brief/page.html"},
               {nginx.plain(), 0, 1, "/brief/form"},
               {nginx.tls(), 2, 0, "/brief/page.html"},
               {nginx.tls(), 2, 1, "/brief/form"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.secure != 0 ? " over TLS" : ""));
    const size_t logBefore = Log().size();
    for (int i = 0; i < 2; ++i) {
      page.method = c.method;
      ASSERT_GE(Get(c.uri, c.port, c.secure), 0) << Log();
      EXPECT_EQ(status, 200);
      ASSERT_NE(user.idleConnection, nullptr);
      if (i == 1) break;
      // Wait (bounded) for nginx's close to reach the kept connection.
      ASSERT_GT(platform::WaitSocket(user.idleConnection->GetSocket(), platform::kWaitRead,
                                     30000), 0);
    }
    const std::string log = Log().substr(logBefore);
    EXPECT_EQ(log.find("Error("), std::string::npos) << log;
    EXPECT_EQ(log.find("sending again") != std::string::npos, c.method == 0) << log;
    user.DropIdleConnection();
  }
}

// The local port of the user's kept connection; 0 when none is kept.
int KeptLocalPort(const CSession& user) {
  if (user.idleConnection == nullptr) return 0;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(user.idleConnection->GetSocket(), reinterpret_cast<sockaddr*>(&local),
                  &length) != 0) {
    return 0;
  }
  return ntohs(local.sin_port);
}

TEST_F(HttpRealPeersTest, BodilessAnswersEndAtTheirHeaderBlock) {
  // A 204 and a 304 (a conditional GET with the page's ETag in a [header]
  // line) end at their header block, far below the time-out, and the next
  // request goes out on the same connection. Neither is a success of the
  // sequences. Plain and over TLS.
  settings.timeout = timebounds::kTimeoutSeconds;
  struct Case {
    int port;
    int32_t secure;
  } cases[] = {{nginx.plain(), 0}, {nginx.tls(), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secure != 0 ? "over TLS" : "plain");
    ASSERT_GE(Get("/page.html", c.port, c.secure), 0) << Log();
    const char* etag = std::strstr(user.response, "ETag: ");
    ASSERT_NE(etag, nullptr);
    const std::string tag(etag + 6, std::strcspn(etag + 6, "\r\n"));
    SequenceItem conditional{strdup(("If-None-Match: " + tag).c_str()), nullptr, nullptr};
    struct Step {
      const char* uri;
      SequenceItem* headers;
      int32_t status;
    } steps[] = {{"/nocontent", nullptr, 204}, {"/page.html", &conditional, 304}};
    for (const Step& step : steps) {
      SCOPED_TRACE(step.status);
      const int port = KeptLocalPort(user);
      ASSERT_NE(port, 0);
      settings.headerLines = step.headers;
      const int64_t start = timebounds::NowMs();
      EXPECT_EQ(Get(step.uri, c.port, c.secure), PAGE_RESULT_HTTP_ERROR) << Log();
      EXPECT_LT(timebounds::NowMs() - start, timebounds::kSlackMs);
      EXPECT_EQ(status, step.status);
      EXPECT_EQ(KeptLocalPort(user), port);
      settings.headerLines = nullptr;
      ASSERT_GE(Get("/page.html", c.port, c.secure), 0) << Log();
      EXPECT_EQ(status, 200);
      EXPECT_EQ(std::string(user.lastPage), kPage);
      EXPECT_EQ(KeptLocalPort(user), port);
    }
    std::free(conditional.text);
    EXPECT_EQ(Log().find("Error("), std::string::npos) << Log();
    EXPECT_EQ(Log().find("sending again"), std::string::npos) << Log();
    user.DropIdleConnection();
  }
}

class HttpThroughProxiesTest : public HttpRealPeersTest {
 protected:
  void StartTinyproxy() {
    port = nettest::FreePort();
    proxy.dir().Write("tinyproxy.conf", realpeers::TinyproxyConfig(port));
    ASSERT_TRUE(proxy.Start({"tinyproxy", "-d", "-c", proxy.dir().File("tinyproxy.conf")}, port))
        << proxy.error();
  }
  Daemon proxy;
  int port = 0;
};

TEST_F(HttpThroughProxiesTest, TinyproxyPlainAndConnect) {
  StartTinyproxy();
  SetProxy("http:", port);
  // tinyproxy closes a client connection after each response without
  // saying so, so plain requests through it do not ask to keep it.
  for (int i = 0; i < 2; ++i) {
    ASSERT_GE(Get("/page.html", nginx.plain(), 0, 0), 0) << Log();
    EXPECT_EQ(status, 200);
    EXPECT_EQ(std::string(user.lastPage), kPage);
    EXPECT_EQ(user.idleConnection, nullptr);
  }
  EXPECT_NE(std::string(user.request).find("GET http://127.0.0.1:" +
                                           std::to_string(nginx.plain()) + "/page.html HTTP/1.1"),
            std::string::npos);
  // A secure page through the plain proxy tunnels with CONNECT and sends
  // the path alone.
  ExpectTwoPages(nginx.tls(), 2);
  EXPECT_EQ(std::string(user.request).rfind("GET /page.html HTTP/1.1\r\n", 0), 0u);
  SetProxy("httpc:", port);
  ExpectTwoPages(nginx.plain());
}

// The peer's script that answers every path with response.
std::string AnswerEveryPath(const std::string& response) {
  return "{\"routes\": {\"*\": [[{\"send\": " + nettest::Json(response) + "}]]}}";
}

TEST_F(HttpThroughProxiesTest, SecureCookieGoesThroughTheTunnelOnly) {
  // The TLS peer sets a Secure cookie on a request tunnelled through
  // tinyproxy. Plain requests through it (the absolute form) leave the
  // cookie out; the tunnel carries it again.
  nettest::PythonPeer tls;
  nettest::PythonPeer plain;
  ASSERT_TRUE(tls.Start("https", AnswerEveryPath("HTTP/1.1 200 OK\r\nSet-Cookie: s=1; Secure\r\n"
                                                 "Set-Cookie: p=2\r\nContent-Length: 0\r\n\r\n")))
      << tls.Log();
  ASSERT_TRUE(plain.Start("http", AnswerEveryPath("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")))
      << plain.Log();
  StartTinyproxy();
  SetProxy("http:", port);
  struct Step {
    bool overTls;
    const char* received;  // the Cookie line the peer got, "" for none
  } steps[] = {{true, ""}, {false, "Cookie: p=2"}, {true, "Cookie: s=1;p=2"}, {false, "Cookie: p=2"}};
  int requests[2] = {0, 0};  // plain, TLS
  for (const Step& step : steps) {
    SCOPED_TRACE(step.overTls ? "through the tunnel" : "plain through the proxy");
    const nettest::PythonPeer& peer = step.overTls ? tls : plain;
    // tinyproxy closes a plain client connection after each response.
    ASSERT_GE(Get("/page", peer.port(), step.overTls ? 2 : 1, step.overTls ? 1 : 0), 0) << Log();
    ASSERT_EQ(status, 200);
    // The peer writes the request down before it answers.
    const std::string request = nettest::ReadFile(
        peer.dir().File("req" + std::to_string(requests[step.overTls ? 1 : 0]++) + ".bin"));
    EXPECT_EQ(nettest::HeaderLine(request, "Cookie"), step.received) << request;
  }
}

TEST_F(HttpThroughProxiesTest, Microsocks) {
  port = nettest::FreePort();
  ASSERT_TRUE(proxy.Start({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)}, port))
      << proxy.error();
  SetProxy("socks5:", port);
  ExpectTwoPages(nginx.plain());
  ExpectTwoPages(nginx.tls(), 2);
}

TEST_F(HttpThroughProxiesTest, Dante) {
  port = nettest::FreePort();
  proxy.dir().Write("danted.conf",
                    realpeers::DantedConfig(port, proxy.dir().File("danted.log"), "none"));
  ASSERT_TRUE(proxy.Start({"danted", "-f", proxy.dir().File("danted.conf"), "-N", "1"}, port))
      << proxy.error();
  SetProxy("socks4:", port);
  ExpectTwoPages(nginx.plain());
  SetProxy("socks5:", port);
  ExpectTwoPages(nginx.plain());
}

}  // namespace
