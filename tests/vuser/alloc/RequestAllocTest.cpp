// Allocations on the steady-state request path: a virtual user sends 1,000
// keep-alive requests of one page to nginx, and every malloc on the user's
// thread while they run is counted. After a warm-up (the first requests
// size the buffers and fill the host memo) the count must be 0.
//
// The hook counts only on a thread that has switched counting on, so
// GoogleTest's own allocations and those of other threads do not count.
// Plain builds replace malloc, calloc and realloc (glibc lets a program do
// so; the C++ allocation functions call malloc); sanitizer builds, whose
// runtime owns those entry points, count through its allocation hook.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "net/CConnection.h"
#include "net/NetPeer.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"
#include "vuser/HttpText.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DULP_SANITIZER_ALLOCATOR 1
// The sanitizer runtime's allocation hook (not every compiler ships the
// header that declares it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));
#endif

namespace {

std::atomic<int64_t> gMallocs{0};
thread_local bool tCounting = false;

void Note() {
  if (tCounting) gMallocs.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#ifdef DULP_SANITIZER_ALLOCATOR
namespace {
void OnMalloc(const volatile void*, size_t) { Note(); }
void OnFree(const volatile void*) {}
const int kHooked = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);

void* malloc(size_t size) {
  Note();
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Note();
  return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) {
  Note();
  return __libc_realloc(block, size);
}
}
#endif

namespace {

using nettest::TempDir;

// Counts the mallocs of this thread from construction to Stop().
class MallocWindow {
 public:
  MallocWindow() : start_(gMallocs.load()) { tCounting = true; }
  ~MallocWindow() { tCounting = false; }
  int64_t Stop() {
    tCounting = false;
    return gMallocs.load() - start_;
  }

 private:
  int64_t start_;
};

constexpr int kWarmUp = 50;
constexpr int kMeasured = 1000;
const std::string kPage(1024, 'a');

// nginx on a free loopback port, keep-alive without a request limit:
// /page.html (1 KiB) with a cookie set on every response.
class Nginx {
 public:
  bool Start() {
    if (!nettest::IsExecutable("/usr/sbin/nginx")) {
      error_ = "nginx is not installed (scripts/packages/peers.txt lists it)";
      return false;
    }
    port_ = nettest::FreePort();
    std::filesystem::create_directories(dir_.File("www"));
    std::filesystem::create_directories(dir_.File("tmp"));
    dir_.Write("www/page.html", kPage);
    const std::string tmp = dir_.File("tmp");
    dir_.Write("nginx.conf",
               "daemon off;\nmaster_process off;\nworker_processes 1;\n"
               "pid " + dir_.File("nginx.pid") + ";\nerror_log " + dir_.File("error.log") +
                   ";\nevents { worker_connections 16; }\nhttp {\n  access_log off;\n"
                   "  client_body_temp_path " + tmp + ";\n  proxy_temp_path " + tmp +
                   ";\n  fastcgi_temp_path " + tmp + ";\n  uwsgi_temp_path " + tmp +
                   ";\n  scgi_temp_path " + tmp + ";\n  keepalive_requests 100000;\n"
                   "  keepalive_timeout 60s;\n  root " + dir_.File("www") + ";\n"
                   "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n"
                   "    add_header Set-Cookie \"session=0123456789abcdef0123456789; path=/\";\n"
                   "  }\n}\n");
    if (!process_.Start({"/usr/sbin/nginx", "-p", dir_.path(), "-c", dir_.File("nginx.conf")},
                        dir_.File("nginx.log"))) {
      error_ = "nginx did not start";
      return false;
    }
    if (!nettest::WaitForPort(port_, timebounds::kEventMs)) {
      error_ = "nginx did not listen: " + nettest::ReadFile(dir_.File("error.log"));
      return false;
    }
    return true;
  }
  int port() const { return port_; }
  const std::string& error() const { return error_; }

 private:
  TempDir dir_;
  nettest::ChildProcess process_;
  int port_ = 0;
  std::string error_;
};

class RequestAllocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(nginx.Start()) << nginx.error();
    user.testSet = &settings;
    settings.round = 0;
    std::snprintf(settings.server, sizeof settings.server, "%s", "127.0.0.1");
    page.uri = strdup("/page.html");
    page.server = strdup("127.0.0.1");
    page.port = nginx.port();
    page.keepalive = 1;
  }
  void TearDown() override {
    user.DropIdleConnection();
    page.FreeStrings();
  }

  // One page request; false unless it gave a time and a 200 with the page.
  bool RequestOnce() {
    const RequestOutcome outcome = user.RequestPage(&page);
    return outcome.result >= 0 && outcome.status == 200 && DynBufLength(user.lastPage) == 1024;
  }

  // The receive side of one request, without building the request: the
  // connection taken (the host through the memo), the exchange, the header
  // walk and the release.
  bool ReceiveOnce(const std::string& requestText) {
    CConnection* connection = user.OpenConnection("127.0.0.1", nginx.port());
    if (connection == nullptr) return false;
    if (!connection->IsOpen() && connection->Connect() != 0) {
      user.ReleaseConnection(connection);
      return false;
    }
    DynBufClear(user.response);
    const int32_t result = user.SendAndReceive(connection, requestText.data(),
                                               static_cast<int32_t>(requestText.size()), 1);
    user.ReleaseConnection(connection);
    int32_t minor = 0;
    int32_t status = 0;
    if (result < 0 || ReadStatusLine(user.response, &minor, &status) != 2 || status != 200) {
      return false;
    }
    const char* location = nullptr;
    int32_t locationLength = 0;
    const char* body = user.ParseResponseHeaders(user.response, &location, &locationLength);
    return std::strlen(body) == 1024 && location == nullptr;
  }

  Nginx nginx;
  CTestSet settings;
  CSession user;
  CPage page;
};

// The whole request path: building and sending the request, receiving and
// reading the response, cookies, the kept connection.
TEST_F(RequestAllocTest, KeepAliveRequestsAllocateNothingInTheSteadyState) {
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(RequestOnce()) << "warm-up request " << i;
  CConnection* kept = user.idleConnection;
  ASSERT_NE(kept, nullptr);
  int failures = 0;
  MallocWindow window;
  for (int i = 0; i < kMeasured; ++i) failures += RequestOnce() ? 0 : 1;
  const int64_t mallocs = window.Stop();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(user.idleConnection, kept) << "the requests did not stay on one connection";
  EXPECT_EQ(mallocs, 0) << mallocs << " mallocs over " << kMeasured << " requests";
}

// The receive side alone, over the same 1,000 keep-alive requests.
TEST_F(RequestAllocTest, ReceiveSideAllocatesNothingInTheSteadyState) {
  const std::string requestText = "GET /page.html HTTP/1.1\r\nHost: 127.0.0.1:" +
                                  std::to_string(nginx.port()) +
                                  "\r\nConnection: Keep-Alive\r\n\r\n";
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(ReceiveOnce(requestText)) << "warm-up " << i;
  CConnection* kept = user.idleConnection;
  ASSERT_NE(kept, nullptr);
  int failures = 0;
  MallocWindow window;
  for (int i = 0; i < kMeasured; ++i) failures += ReceiveOnce(requestText) ? 0 : 1;
  const int64_t mallocs = window.Stop();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(user.idleConnection, kept);
  EXPECT_EQ(mallocs, 0) << mallocs << " mallocs over " << kMeasured << " requests";
  ASSERT_NE(user.cookies.First(), nullptr);
  EXPECT_EQ(user.cookies.First()->name, "session");
}

// The hook itself: a malloc on the counting thread counts, one outside the
// window or on another thread does not.
TEST(MallocWindowTest, CountsOnlyThisThreadInsideTheWindow) {
  std::atomic<int> step{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto waitFor = [&](int wanted) {
    while (step.load() != wanted && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    return step.load() == wanted;
  };
  std::thread other([&] {
    if (!waitFor(1)) return;
    void* volatile elsewhere = std::malloc(16);
    std::free(elsewhere);
    step = 2;
  });
  void* volatile outside = std::malloc(16);
  MallocWindow window;
  void* volatile inside = std::malloc(16);
  step = 1;
  const bool otherRan = waitFor(2);
  const int64_t counted = window.Stop();
  other.join();
  std::free(inside);
  std::free(outside);
  EXPECT_TRUE(otherRan);
  EXPECT_EQ(counted, 1);
}

}  // namespace
