// Real servers and proxies for the integration tests, each started for one
// test on 127.0.0.1 from a config written into a temporary directory and
// stopped again when it goes.
#ifndef DULP_TESTS_INTEGRATION_REALPEERS_H
#define DULP_TESTS_INTEGRATION_REALPEERS_H

#include <filesystem>
#include <string>
#include <vector>

#include "tests/net/NetPeer.h"

namespace realpeers {

using nettest::ChildProcess;
using nettest::TempDir;

inline std::string Find(const std::string& name) {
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
    if (!nettest::WaitForPort(port, 10000)) {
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

// A tinyproxy config: port on 127.0.0.1 for loopback clients, then extra
// lines (each ending in a line feed).
inline std::string TinyproxyConfig(int port, const std::string& extra = "") {
  return "Port " + std::to_string(port) +
         "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\nLogLevel Info\n" + extra;
}

// A danted config: port on 127.0.0.1, logging to logFile, the socksmethod
// line given, and CONNECT from loopback to loopback passed after rules.
inline std::string DantedConfig(int port, const std::string& logFile,
                                const std::string& socksmethod, const std::string& rules = "") {
  return "logoutput: " + logFile + "\ninternal: 127.0.0.1 port = " + std::to_string(port) +
         "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: " + socksmethod +
         "\nuser.privileged: root\nuser.unprivileged: nobody\n"
         "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n" + rules +
         "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n"
         "  protocol: tcp\n  command: connect\n}\n";
}

inline const std::string kPage(1024, 'a');

// Under /brief/ nginx keeps an idle connection for 1 s only; /brief/form
// takes a POST.
inline const std::string kBrief =
    "    location /brief/ { keepalive_timeout 1s; }\n"
    "    location = /brief/form { keepalive_timeout 1s; return 200 \"posted\"; }\n";

// /nocontent answers 204 No Content.
inline const std::string kNoContent = "    location = /nocontent { return 204; }\n";

// nginx with a plain and a TLS server over one document root: /page.html
// (1 KiB of "a"), /chunked/page.html (the same through sub_filter, which
// drops the length and so answers chunked), /brief/page.html (kBrief),
// /nocontent (kNoContent).
class Nginx {
 public:
  bool Start() {
    const TempDir& d = daemon_.dir();
    plain_ = nettest::FreePort();
    tls_ = nettest::FreePort();
    if (!nettest::MakeCertificate(d)) return false;
    std::filesystem::create_directories(d.File("www/chunked"));
    std::filesystem::create_directories(d.File("www/brief"));
    std::filesystem::create_directories(d.File("tmp"));
    d.Write("www/page.html", kPage);
    d.Write("www/chunked/page.html", kPage);
    d.Write("www/brief/page.html", kPage);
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
        "    location /chunked/ { sub_filter 'aaaa' 'bb'; sub_filter_once off; }\n" +
        kBrief + kNoContent + "  }\n"
        "  server {\n    listen 127.0.0.1:" + std::to_string(tls_) + " ssl;\n"
        "    ssl_certificate " + d.File("cert.pem") + ";\n"
        "    ssl_certificate_key " + d.File("key.pem") + ";\n" + kBrief + kNoContent + "  }\n}\n";
    d.Write("nginx.conf", conf);
    if (!daemon_.Start({"nginx", "-p", d.path(), "-c", d.File("nginx.conf")}, plain_)) return false;
    return nettest::WaitForPort(tls_, 10000);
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

}  // namespace realpeers

#endif  // DULP_TESTS_INTEGRATION_REALPEERS_H
