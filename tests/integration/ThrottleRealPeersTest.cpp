// The bandwidth limit against nginx: one user fetching a 1 MiB file and
// posting a 1 MiB $File part, at rates from 0.5 to 200 Mbit/s. No transfer
// may be faster than its limit allows (beyond 10 %); that bound holds on a
// loaded machine. How close to the limit a transfer comes is measured by
// bench/throttle_rates.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "testlang/CPage.h"
#include "tests/integration/RealPeers.h"
#include "tests/net/NetPeer.h"
#include "vuser/CSession.h"

namespace {

using realpeers::Daemon;

constexpr int64_t kMiB = 1048576;
// The echo module reads a request's whole body before the answer.
const char kEchoModule[] = "/usr/lib/nginx/modules/ngx_http_echo_module.so";

// nginx serving /big.bin (1 MiB) and reading the body of POST /upload,
// whose answer names the request's length: "read N".
class ThrottleRealPeersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kEchoModule))
        << kEchoModule << " is not installed (scripts/packages/peers.txt lists it)";
    const auto& d = nginx.dir();
    port = nettest::FreePort();
    std::filesystem::create_directories(d.File("www"));
    std::filesystem::create_directories(d.File("tmp"));
    d.Write("www/big.bin", std::string(kMiB, 'b'));
    d.Write("upload.bin", std::string(kMiB, 'u'));
    const std::string tmp = d.File("tmp");
    d.Write("nginx.conf",
            "load_module " + std::string(kEchoModule) + ";\n"
            "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            "pid " + d.File("nginx.pid") + ";\nerror_log " + d.File("error.log") + ";\n"
            "events { worker_connections 64; }\n"
            "http {\n  access_log " + d.File("access.log") + ";\n"
            "  client_body_temp_path " + tmp + ";\n  proxy_temp_path " + tmp + ";\n"
            "  fastcgi_temp_path " + tmp + ";\n  uwsgi_temp_path " + tmp + ";\n"
            "  scgi_temp_path " + tmp + ";\n  default_type application/octet-stream;\n"
            "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n"
            "    root " + d.File("www") + ";\n"
            "    location = /upload {\n      client_max_body_size 8m;\n"
            "      client_body_buffer_size 2m;\n      echo_read_request_body;\n"
            "      echo \"read $request_length\";\n    }\n  }\n}\n");
    ASSERT_TRUE(nginx.Start({"nginx", "-p", d.path(), "-c", d.File("nginx.conf")}, port))
        << nginx.error() << nettest::ReadFile(d.File("error.log"));
  }

  // One request of a fresh user at maxspeed bits per second; the seconds
  // it took, or -1 when it failed.
  double Request(int32_t maxspeed, bool upload) {
    const std::string text =
        "[general]\nserver=127.0.0.1\nport=" + std::to_string(port) +
        "\nclients=1\nround=0\ntimeout=60\nmaxspeed=" + std::to_string(maxspeed) +
        "\n[big]\n$uri=/big.bin\n[up]\n$uri=/upload\nf=$File(" + nginx.dir().File("upload.bin") +
        ")\n";
    CTestSet set;
    EXPECT_EQ(set.ParseText("", text.c_str()), 1);
    EXPECT_EQ(set.PrepareRun(), 1);
    CSession& user = set.sessions[0];
    CPage* page = &user.pages.Find(upload ? "up" : "big")->value;
    const auto start = std::chrono::steady_clock::now();
    const RequestOutcome outcome = user.RequestPage(page);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const std::string body(user.lastPage, static_cast<size_t>(DynBufLength(user.lastPage)));
    user.DropIdleConnection();
    set.FreeRunData();
    EXPECT_GE(outcome.result, 0) << body;
    EXPECT_EQ(outcome.status, 200);
    if (upload) {
      const long long length = body.rfind("read ", 0) == 0 ? std::atoll(body.c_str() + 5) : 0;
      EXPECT_GE(length, kMiB) << "nginx did not read the whole body: " << body;
    } else {
      EXPECT_EQ(static_cast<int64_t>(body.size()), kMiB);
    }
    return outcome.result >= 0 ? took.count() : -1;
  }

  Daemon nginx;
  int port = 0;
};

TEST_F(ThrottleRealPeersTest, NoTransferIsFasterThanItsLimit) {
  const int32_t rates[] = {500000, 4000000, 32000000, 200000000};
  for (int32_t rate : rates) {
    for (bool upload : {false, true}) {
      const double took = Request(rate, upload);
      ASSERT_GT(took, 0) << rate << (upload ? " upload" : " download");
      // The 1 MiB of the body alone may take no less than this; headers
      // and the multipart frame only add to it.
      const double least = kMiB * 8.0 / rate / 1.1;
      EXPECT_GE(took, least) << rate << " bit/s" << (upload ? " upload" : " download");
      std::printf("%10d bit/s %-8s %7.3f s  %12.0f bit/s\n", rate, upload ? "upload" : "download",
                  took, kMiB * 8.0 / took);
    }
  }
}

}  // namespace
