// A page request through a proxy that refuses it: the page fails as a
// network error, and both its failure reason and the per-user log line say
// what the proxy answered (a status line, a SOCKS reply code and its
// meaning, a reply of another protocol, a close), never a stale socket
// error. Real proxies where they give that answer (tinyproxy, danted,
// microsocks), the scripted proxy peer for what none does on purpose. Every
// peer runs on 127.0.0.1 with a config written into a temp dir.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "platform/Files.h"
#include "tests/TimeBounds.h"
#include "tests/integration/RealPeers.h"
#include "tests/net/NetPeer.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"

namespace {

using nettest::PythonPeer;
using nettest::TempDir;
using realpeers::Daemon;

// One refused request and what the proxy should have been named for.
struct Refusal {
  const char* name;
  std::string proxy;   // the proxy setting, without the host and port
  std::string reason;  // "" where a socket error says why
  const char* note;    // a progress line the log shows before the failure
};

class ProxyRefusalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user.testSet = &settings;
    settings.round = 0;
    settings.log = 1;
    settings.timeout = timebounds::kTimeoutSeconds;
    std::strcpy(settings.server, "127.0.0.1");
    logPath = logDir.File("user.log");
    user.logFile = platform::OpenFile(logPath.c_str(), platform::kFileWrite);
    ASSERT_NE(user.logFile, platform::kInvalidFile);
  }
  void TearDown() override {
    user.DropIdleConnection();
    user.CloseLog();
    page.FreeStrings();
  }

  // Requests a page of 127.0.0.1:targetPort through the proxy at proxyPort
  // and checks the outcome against c.
  void Expect(const Refusal& c, int proxyPort, int targetPort) {
    SCOPED_TRACE(c.name);
    const size_t logBefore = nettest::ReadFile(logPath).size();
    std::snprintf(settings.proxy, sizeof settings.proxy, "%s127.0.0.1:%d", c.proxy.c_str(),
                  proxyPort);
    page.FreeStrings();
    page.uri = strdup("/page.html");
    page.server = strdup("127.0.0.1");
    page.port = targetPort;
    const RequestOutcome outcome = user.RequestPage(&page);
    const std::string log = nettest::ReadFile(logPath).substr(logBefore);
    EXPECT_EQ(PAGE_RESULT_NETWORK_ERROR, outcome.result);
    const std::string head = "the proxy 127.0.0.1:" + std::to_string(proxyPort) +
                             " did not connect to 127.0.0.1:" + std::to_string(targetPort) + " (";
    EXPECT_NE(log.find(c.note), std::string::npos) << log;
    if (c.reason.empty()) {
      // A socket error still names itself, with its number in the log.
      EXPECT_EQ(outcome.reason.rfind(head, 0), 0u) << outcome.reason;
      EXPECT_NE(log.find("Failed to connect to remote host (err=0x"), std::string::npos) << log;
      EXPECT_EQ(outcome.reason.find("would block"), std::string::npos) << outcome.reason;
      return;
    }
    EXPECT_EQ(head + c.reason + ")", outcome.reason);
    EXPECT_NE(log.find("Failed to connect to remote host (" + c.reason + ").\r\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("err=0x"), std::string::npos) << log;
  }

  TempDir logDir;
  std::string logPath;
  CTestSet settings;
  CSession user;
  CPage page;
};

const char kConnectRejected[] = "Server rejected CONNECT request.\r\n";
const char kSocks4[] = "Connected to SOCK4 proxy.\r\n";
const char kSocks5[] = "Connected to SOCKS5 proxy.\r\n";

TEST_F(ProxyRefusalsTest, Tinyproxy) {
  // One account and CONNECT to port 443 only: the login is checked first.
  Daemon proxy;
  const int port = nettest::FreePort();
  proxy.dir().Write("tinyproxy.conf",
                    realpeers::TinyproxyConfig(port, "BasicAuth user secret\nConnectPort 443\n"));
  ASSERT_TRUE(proxy.Start({"tinyproxy", "-d", "-c", proxy.dir().File("tinyproxy.conf")}, port))
      << proxy.error();
  const Refusal cases[] = {
      {"no login", "httpc://", "the proxy answered \"HTTP/1.0 407 Proxy Authentication Required\"",
       kConnectRejected},
      {"a wrong login", "httpc://user:wrong@", "the proxy answered \"HTTP/1.0 401 Unauthorized\"",
       kConnectRejected},
      {"a port it denies", "httpc://user:secret@",
       "the proxy answered \"HTTP/1.0 403 Access violation\"",
       kConnectRejected},
  };
  for (const Refusal& c : cases) Expect(c, port, nettest::FreePort());
}

TEST_F(ProxyRefusalsTest, Danted) {
  // The account comes from scripts/setup.d/net.sh; a rule blocks one port.
  const int blocked = nettest::FreePort();
  Daemon proxy;
  const int port = nettest::FreePort();
  const std::string block = "socks block {\n  from: 127.0.0.0/8 to: 127.0.0.1/32 port = " +
                            std::to_string(blocked) + "\n}\n";
  proxy.dir().Write("danted.conf", realpeers::DantedConfig(port, proxy.dir().File("danted.log"),
                                                           "username none", block));
  ASSERT_TRUE(proxy.Start({"danted", "-f", proxy.dir().File("danted.conf"), "-N", "1"}, port))
      << proxy.error();
  const Refusal cases[] = {
      {"SOCKS5 ruleset", "socks5://", "the proxy answered 2: connection not allowed by ruleset",
       kSocks5},
      {"SOCKS4 ruleset", "socks4://", "the proxy answered 91: request rejected or failed",
       kSocks4},
      {"a wrong login", "socks5://dulpsocks:wrong@", "the proxy refused the login: status 0x01",
       kSocks5},
  };
  for (const Refusal& c : cases) Expect(c, port, blocked);
}

TEST_F(ProxyRefusalsTest, Microsocks) {
  // microsocks speaks SOCKS5 only, here with one account.
  Daemon proxy;
  const int port = nettest::FreePort();
  ASSERT_TRUE(proxy.Start({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u",
                           "alice", "-P", "wonder"},
                          port))
      << proxy.error();
  const Refusal cases[] = {
      {"SOCKS4", "socks4://", "the reply was not SOCKS4: version byte 0x05", kSocks4},
      {"a wrong login", "socks5://alice:wrong@", "the proxy refused the login: status 0x02",
       kSocks5},
      {"no login", "socks5://",
       "no acceptable methods: the proxy answered 0xff to method 0, no authentication", kSocks5},
      {"a closed target port", "socks5://alice:wonder@", "the proxy answered 5: connection refused",
       kSocks5},
  };
  for (const Refusal& c : cases) Expect(c, port, nettest::FreePort());
}

TEST_F(ProxyRefusalsTest, ScriptedProxy) {
  // What no real proxy does on purpose, one peer for each.
  const std::string kGreeting = "{\"socks5_greeting\": true}, ";
  const std::string kAsked =
      kGreeting + "{\"sendhex\": \"0500\"}, {\"socks5_request\": true}, ";
  struct Case {
    Refusal refusal;
    std::string script;
  } cases[] = {
      {{"general failure", "socks5://", "the proxy answered 1: general SOCKS server failure",
        kSocks5},
       kAsked + "{\"sendhex\": \"05010001000000000000\"}, {\"drain\": true}"},
      {{"a version-4 reply to SOCKS5", "socks5://", "the reply was not SOCKS5: version byte 0x00",
        kSocks5},
       kGreeting + "{\"sendhex\": \"005b000000000000\"}, {\"drain\": true}"},
      {{"a short reply", "socks5://",
        "a short reply: 7 of 10 bytes, then the proxy closed the connection", kSocks5},
       kAsked + "{\"sendhex\": \"05000001000000\"}, {\"close\": true}"},
      // It reads the request first: a close with unread bytes is a reset.
      {{"closing at once", "socks4://", "the proxy closed the connection", kSocks4},
       "{\"socks4_request\": true}, {\"close\": true}"},
      {{"closing before the empty line", "httpc://",
        "a short reply: 17 bytes without the empty line that ends a header, then the proxy "
        "closed the connection",
        "CONNECT 127.0.0.1:"},
       "{\"http_request\": true}, {\"send\": \"HTTP/1.0 200 OK\\r\\n\"}, {\"close\": true}"},
      {{"a reset stays a socket error", "httpc://", "", "CONNECT 127.0.0.1:"},
       "{\"http_request\": true}, {\"rst\": true}"},
  };
  for (const Case& c : cases) {
    PythonPeer peer;
    ASSERT_TRUE(peer.Start("proxy", "{\"connections\": [[" + c.script + "]]}")) << peer.Log();
    Expect(c.refusal, peer.port(), 8080);
  }
}

}  // namespace
