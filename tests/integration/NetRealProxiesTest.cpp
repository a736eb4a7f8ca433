// The proxy handshakes against real proxies (tinyproxy, microsocks, danted)
// and TLS through a CONNECT tunnel into openssl s_server. Each test starts
// its own instance on a free 127.0.0.1 port with a config in a temp dir.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/CByteBuffer.h"
#include "net/CConnection.h"
#include "tests/integration/RealPeers.h"
#include "tests/net/NetPeer.h"
#include "tests/TimeBounds.h"

namespace {

using nettest::ChildProcess;
using nettest::Loopback;
using nettest::PythonPeer;
using nettest::TempDir;

// A real proxy binary started for one test.
class RealProxy {
 public:
  // argv[0] is looked up in the usual sbin/bin places.
  bool Start(std::vector<std::string> argv, int port) {
    // The port is stored before the binary is looked up, so port() reports it even when Start
    // fails.
    port_ = port;
    std::string found;
    // The directories are tried in this order and the first one holding an executable argv[0]
    // wins, so a copy in /usr/sbin shadows one in /usr/local/bin.
    for (const char *dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/bin/", "/usr/local/sbin/"}) {
      if (nettest::IsExecutable(dir + argv[0])) {
        found = dir + argv[0];
        break;
      }
    }
    // When no directory has it, nothing is spawned and error_ names the binary for the test's
    // failure message.
    if (found.empty()) {
      error_ = argv[0] + " is not installed (scripts/packages/peers.txt lists it)";
      return false;
    }
    // The child gets the full path found above, and its output goes to proxy.log in dir_.
    argv[0] = found;
    if (!process_.Start(argv, dir_.File("proxy.log"))) return false;
    // A proxy that starts but never accepts on its port within kEventMs makes Start fail, with the
    // proxy's own log copied into error_ so a bad config shows in the test output.
    if (!nettest::WaitForPort(port_, timebounds::kEventMs)) {
      error_ = argv[0] + " did not listen: " + nettest::ReadFile(dir_.File("proxy.log"));
      return false;
    }
    return true;
  }
  const TempDir &dir() const { return dir_; }
  int port() const { return port_; }
  const std::string &error() const { return error_; }

 private:
  // Holds the config each fixture writes before Start, plus proxy.log.
  TempDir dir_;
  ChildProcess process_;
  int port_ = 0;
  std::string error_;
};

struct Result {
  // -2 is kept when Connect fails, so it tells a failed connection apart from a handshake that ran
  // and was refused (-1 in these tests).
  int handshake = -2;
  std::string notes;
  // Set only after the whole payload has gone out and come back unchanged.
  bool echoed = false;
};

// Connects to the proxy, runs the handshake toward 127.0.0.1:targetPort and
// checks that data crosses the tunnel both ways.
Result Through(int proxyPort, int kind, int targetPort, const char *credentials) {
  Result r;
  CConnection c(timebounds::kTimeoutSeconds);
  c.SetPeer(Loopback(), proxyPort);
  if (c.Connect() != 0) return r;
  CTextBuffer notes;
  // notes collects the handshake's progress text; the tests search it for the proxy's status line
  // and check that the password never appears there.
  r.handshake = c.ProxyHandshake("127.0.0.1", targetPort, credentials, kind, &notes);
  r.notes = notes.Text();
  if (r.handshake == 0) {
    // The letters repeat a to z (byte 0 is 'a', byte 27 is 'b'), so a dropped, duplicated or
    // reordered chunk makes back differ from payload.
    std::string payload(20000, 'p');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
    std::string back(payload.size(), '\0');
    // && short-circuits: RecvAll runs only after every byte was sent, and the echo peer must
    // return exactly payload.size() bytes for the comparison to pass.
    r.echoed = c.SendAll(payload.data(), static_cast<int>(payload.size()), 0) ==
                   static_cast<int>(payload.size()) &&
               c.RecvAll(back.data(), static_cast<int>(back.size()), 0) ==
                   static_cast<int>(back.size()) &&
               back == payload;
  }
  // Reached on every path after a successful Connect, whatever the handshake returned.
  c.Close();
  return r;
}

class EchoTarget : public ::testing::Test {
 protected:
  // The echo peer is the tunnel target: whatever crosses the tunnel comes straight back.
  void SetUp() override { ASSERT_TRUE(echo.Start("tcp")); }
  PythonPeer echo;
};

class TinyproxyTest : public EchoTarget {
 protected:
  void SetUp() override {
    EchoTarget::SetUp();
    int port = nettest::FreePort();
    proxy.dir().Write("tinyproxy.conf",
                      realpeers::TinyproxyConfig(port, "BasicAuth user secret\n"));
    ASSERT_TRUE(proxy.Start({"tinyproxy", "-d", "-c", proxy.dir().File("tinyproxy.conf")}, port))
        << proxy.error();
  }
  RealProxy proxy;
};

TEST_F(TinyproxyTest, ConnectCarriesDataBothWays) {
  Result r = Through(proxy.port(), kProxyHttpTunnel, echo.port(), "user:secret");
  EXPECT_EQ(0, r.handshake) << r.notes;
  EXPECT_TRUE(r.echoed);
  EXPECT_NE(std::string::npos, r.notes.find("Server response:\r\nHTTP/1."));
  EXPECT_EQ(std::string::npos, r.notes.find("secret"));
}

TEST_F(TinyproxyTest, MissingOrWrongCredentialsAreRejected) {
  // tinyproxy asks for credentials with 407, and answers wrong ones with 401.
  struct Case {
    const char *credentials;
    const char *status;
  } cases[] = {{nullptr, " 407 "}, {"user:wrong", " 401 "}};
  for (const Case &c : cases) {
    Result r = Through(proxy.port(), kProxyHttpTunnel, echo.port(), c.credentials);
    EXPECT_EQ(-1, r.handshake);
    EXPECT_NE(std::string::npos, r.notes.find(c.status)) << r.notes;
    EXPECT_NE(std::string::npos, r.notes.find("Server rejected CONNECT request.\r\n"));
  }
}

TEST_F(TinyproxyTest, TlsThroughTheTunnel) {
  nettest::SServer server;
  ASSERT_TRUE(server.Start({"-tls1_2"})) << server.Log();
  CConnection c(timebounds::kTimeoutSeconds);
  c.SetPeer(Loopback(), proxy.port());
  ASSERT_EQ(0, c.Connect());
  CTextBuffer notes;
  ASSERT_EQ(0, c.ProxyHandshake("127.0.0.1", server.port(), "user:secret", kProxyHttpTunnel,
                                &notes))
      << notes.Text();
  // TLS starts only after CONNECT succeeded, so the handshake with s_server runs inside the
  // tunnel.
  ASSERT_EQ(0, c.StartSsl(1));
  const std::string request = "GET / HTTP/1.0\r\n\r\n";
  ASSERT_EQ(static_cast<int>(request.size()),
            c.Send(request.data(), static_cast<int>(request.size())));
  char line[4096];
  ASSERT_GT(c.ReadLine(line, sizeof line), 0);
  // ReadLine keeps the CRLF, hence the exact match.
  EXPECT_EQ("HTTP/1.0 200 ok\r\n", std::string(line));
  c.Close();
}

class MicrosocksTest : public EchoTarget {
 protected:
  void Start(const std::vector<std::string> &extra) {
    int port = nettest::FreePort();
    std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p",
                                     std::to_string(port)};
    // Extra flags follow the listen address; for example {"-u","alice","-P","wonder"} turns on
    // username/password authentication.
    argv.insert(argv.end(), extra.begin(), extra.end());
    ASSERT_TRUE(proxy.Start(argv, port)) << proxy.error();
  }
  RealProxy proxy;
};

TEST_F(MicrosocksTest, WithoutAuthentication) {
  Start({});
  Result r = Through(proxy.port(), kProxySocks5, echo.port(), nullptr);
  EXPECT_EQ(0, r.handshake);
  EXPECT_TRUE(r.echoed);
}

TEST_F(MicrosocksTest, UserNameAndPassword) {
  Start({"-u", "alice", "-P", "wonder"});
  Result right = Through(proxy.port(), kProxySocks5, echo.port(), "alice:wonder");
  EXPECT_EQ(0, right.handshake);
  EXPECT_TRUE(right.echoed);
  // A wrong password and a missing login both end in -1, not in a dropped connection before the
  // handshake (-2).
  EXPECT_EQ(-1, Through(proxy.port(), kProxySocks5, echo.port(), "alice:wrong").handshake);
  EXPECT_EQ(-1, Through(proxy.port(), kProxySocks5, echo.port(), nullptr).handshake);
}

class DantedTest : public EchoTarget {
 protected:
  void SetUp() override {
    EchoTarget::SetUp();
    int port = nettest::FreePort();
    // "username none" lets danted accept both the login method and no authentication, which the
    // SOCKS4 and unauthenticated tests rely on.
    proxy.dir().Write("danted.conf", realpeers::DantedConfig(port, proxy.dir().File("danted.log"),
                                                             "username none"));
    ASSERT_TRUE(proxy.Start({"danted", "-f", proxy.dir().File("danted.conf"), "-N", "1"}, port))
        << proxy.error();
  }
  RealProxy proxy;
};

TEST_F(DantedTest, Socks4) {
  Result r = Through(proxy.port(), kProxySocks4, echo.port(), nullptr);
  EXPECT_EQ(0, r.handshake);
  EXPECT_TRUE(r.echoed);
}

TEST_F(DantedTest, Socks5WithoutAuthentication) {
  Result r = Through(proxy.port(), kProxySocks5, echo.port(), nullptr);
  EXPECT_EQ(0, r.handshake);
  EXPECT_TRUE(r.echoed);
}

TEST_F(DantedTest, Socks5UserName) {
  // The account and its password come from scripts/setup.d/net.sh.
  std::string password = nettest::ReadFile("/var/lib/dulp-tests/dulpsocks.password");
  // Trailing CR and LF are stripped, so "abc\r\n" becomes "abc" and the newline is not sent as
  // part of the password.
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) {
    password.pop_back();
  }
  // An empty string here means the file was missing or empty.
  ASSERT_FALSE(password.empty()) << "run scripts/setup.d/net.sh as root first";
  std::string credentials = "dulpsocks:" + password;
  Result r = Through(proxy.port(), kProxySocks5, echo.port(), credentials.c_str());
  EXPECT_EQ(0, r.handshake);
  EXPECT_TRUE(r.echoed);
  EXPECT_EQ(-1, Through(proxy.port(), kProxySocks5, echo.port(), "dulpsocks:wrong").handshake);
}

}  // namespace
