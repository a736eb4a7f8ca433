// The whole request path against real peers: nginx directly and over TLS,
// tinyproxy as a plain proxy and as a CONNECT tunnel, microsocks and dante.
// Every peer runs on 127.0.0.1 with a config written into a temp dir.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "net/CConnection.h"
#include "platform/Files.h"
#include "tests/net/NetPeer.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"
#include "vuser/HttpText.h"

namespace {

using nettest::ChildProcess;
using nettest::TempDir;

std::string Find(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
    if (nettest::IsExecutable(dir + name)) return dir + name;
  }
  return "";
}

// A server or proxy binary started for one test; argv[0] is looked up.
class Daemon {
 public:
  bool Start(std::vector<std::string> argv, int port) {
    const std::string path = Find(argv[0]);
    if (path.empty()) {
      error_ = argv[0] + " is not installed (scripts/packages/peers.txt lists it)";
      return false;
    }
    argv[0] = path;
    if (!process_.Start(argv, dir_.File("daemon.log"))) return false;
    if (!nettest::WaitForPort(port, timebounds::kEventMs)) {
      error_ = argv[0] + " did not listen: " + nettest::ReadFile(dir_.File("daemon.log"));
      return false;
    }
    return true;
  }
  const TempDir& dir() const { return dir_; }
  const std::string& error() const { return error_; }

 private:
  TempDir dir_;
  ChildProcess process_;
  std::string error_;
};

const std::string kPage(1024, 'a');

// nginx with a plain and a TLS server over one document root: /page.html
// (1 KiB of "a"), /chunked/page.html (the same through sub_filter, which
// drops the length and so answers chunked).
class Nginx {
 public:
  bool Start() {
    const TempDir& d = daemon_.dir();
    plain_ = nettest::FreePort();
    tls_ = nettest::FreePort();
    if (!nettest::MakeCertificate(d)) return false;
    std::filesystem::create_directories(d.File("www/chunked"));
    std::filesystem::create_directories(d.File("tmp"));
    d.Write("www/page.html", kPage);
    d.Write("www/chunked/page.html", kPage);
    const std::string conf =
        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "pid " + d.File("nginx.pid") + ";\nerror_log " + d.File("error.log") + ";\n"
        "events { worker_connections 64; }\n"
        "http {\n  access_log " + d.File("access.log") + ";\n"
        "  client_body_temp_path " + d.File("tmp") + ";\n  proxy_temp_path " + d.File("tmp") +
        ";\n  fastcgi_temp_path " + d.File("tmp") + ";\n  uwsgi_temp_path " + d.File("tmp") +
        ";\n  scgi_temp_path " + d.File("tmp") + ";\n"
        "  keepalive_requests 100000;\n  default_type text/html;\n  root " + d.File("www") + ";\n"
        "  server {\n    listen 127.0.0.1:" + std::to_string(plain_) + ";\n"
        "    location /chunked/ { sub_filter 'aaaa' 'bb'; sub_filter_once off; }\n  }\n"
        "  server {\n    listen 127.0.0.1:" + std::to_string(tls_) + " ssl;\n"
        "    ssl_certificate " + d.File("cert.pem") + ";\n"
        "    ssl_certificate_key " + d.File("key.pem") + ";\n  }\n}\n";
    d.Write("nginx.conf", conf);
    if (!daemon_.Start({"nginx", "-p", d.path(), "-c", d.File("nginx.conf")}, plain_)) return false;
    return nettest::WaitForPort(tls_, timebounds::kEventMs);
  }
  int plain() const { return plain_; }
  int tls() const { return tls_; }
  std::string error() const {
    return daemon_.error() + nettest::ReadFile(daemon_.dir().File("error.log"));
  }

 private:
  Daemon daemon_;
  int plain_ = 0;
  int tls_ = 0;
};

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
    status = 0;
    return user.RequestPage(&page, &user.lastPage, 0, &status, nullptr, true);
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

class HttpThroughProxiesTest : public HttpRealPeersTest {
 protected:
  void StartTinyproxy() {
    port = nettest::FreePort();
    proxy.dir().Write("tinyproxy.conf", "Port " + std::to_string(port) +
                                            "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                                            "Allow 127.0.0.1\nLogLevel Info\n");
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
                    "logoutput: " + proxy.dir().File("danted.log") + "\n" +
                        "internal: 127.0.0.1 port = " + std::to_string(port) + "\n" +
                        "external: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                        "user.privileged: root\nuser.unprivileged: nobody\n"
                        "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                        "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n"
                        "  protocol: tcp\n  command: connect\n}\n");
  ASSERT_TRUE(proxy.Start({"danted", "-f", proxy.dir().File("danted.conf"), "-N", "1"}, port))
      << proxy.error();
  SetProxy("socks4:", port);
  ExpectTwoPages(nginx.plain());
  SetProxy("socks5:", port);
  ExpectTwoPages(nginx.plain());
}

}  // namespace
