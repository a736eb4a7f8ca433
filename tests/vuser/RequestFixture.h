// Test helpers for the page request: the Python peer's HTTP mode, a virtual
// user with its own test set and log file, and small text helpers.
// Loopback only; every wait is bounded.
#ifndef DULP_TESTS_VUSER_REQUESTFIXTURE_H
#define DULP_TESTS_VUSER_REQUESTFIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "net/CConnection.h"
#include "net/NetPeer.h"
#include "platform/Files.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"

namespace requesttest {

using nettest::Json;
using nettest::Loopback;
using nettest::ReadFile;
using nettest::TempDir;

// One reply: a list of base actions of the peer, as JSON.
inline std::string Send(const std::string& text) { return "{\"send\": " + Json(text) + "}"; }
inline std::string Sleep(int ms) { return "{\"sleep\": " + std::to_string(ms) + "}"; }
inline std::string Close() { return "{\"close\": true}"; }
inline std::string Split(const std::vector<std::string>& pieces, int gapMs) {
  std::string out = "{\"sendsplit\": [";
  for (size_t i = 0; i < pieces.size(); ++i) out += (i ? ", " : "") + Json(pieces[i]);
  return out + "], \"gap\": " + std::to_string(gapMs) + "}";
}
inline std::string Reply(const std::vector<std::string>& actions) {
  std::string out = "[";
  for (size_t i = 0; i < actions.size(); ++i) out += (i ? ", " : "") + actions[i];
  return out + "]";
}

// A 200 response with a Content-Length body.
inline std::string Ok(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// The peer in HTTP mode (or https, the same over TLS): routes map a path to
// its replies (each a Reply()).
class HttpPeer {
 public:
  bool Start(const std::vector<std::pair<std::string, std::vector<std::string>>>& routes,
             double lifetimeSeconds = 0, const std::string& mode = "http") {
    std::string json = "{\"routes\": {";
    for (size_t i = 0; i < routes.size(); ++i) {
      json += (i ? ", " : "") + Json(routes[i].first) + ": [";
      for (size_t j = 0; j < routes[i].second.size(); ++j)
        json += (j ? ", " : "") + routes[i].second[j];
      json += "]";
    }
    json += "}}";
    return StartMode(mode, json, lifetimeSeconds);
  }

  // Another mode that captures as the http mode does (ntlm, ntlmproxy),
  // with its script file.
  bool StartMode(const std::string& mode, const std::string& scriptJson,
                 double lifetimeSeconds = 0) {
    return peer_.Start(mode, scriptJson, lifetimeSeconds);
  }

  int port() const { return peer_.port(); }

  // The raw bytes of request k (0-based over all connections), waiting up
  // to timeoutMs for it; "" when it never came.
  std::string Request(int k, int timeoutMs = timebounds::kEventMs) const {
    std::string path = peer_.dir().File("req" + std::to_string(k) + ".bin");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (access(path.c_str(), R_OK) != 0) {
      if (std::chrono::steady_clock::now() >= deadline) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadFile(path);
  }
  // Whether request k exists right now.
  bool HasRequest(int k) const {
    return access(peer_.dir().File("req" + std::to_string(k) + ".bin").c_str(), R_OK) == 0;
  }
  int Accepts() const { return peer_.Accepts(); }
  // Lets a reply that waits at {"waitfor": name} go on.
  void Release(const std::string& name) const { peer_.Release(name); }
  std::string Log() const { return peer_.Log(); }

 private:
  nettest::PythonPeer peer_;
};

// A virtual user with a test set of its own and a log file in a temp dir.
class UserFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    user.testSet = &settings;
    settings.round = 0;
    logPath = dir.File("user.log");
    user.logFile = platform::OpenFile(logPath.c_str(), platform::kFileWrite);
  }
  void TearDown() override {
    user.DropIdleConnection();
    user.CloseLog();
  }
  std::string LogText() const { return ReadFile(logPath); }
  std::string Response() const {
    return std::string(user.response, static_cast<size_t>(DynBufLength(user.response)));
  }

  TempDir dir;
  CTestSet settings;
  CSession user;
  std::string logPath;
};

// A user that requests one page of its own from a peer on 127.0.0.1 over
// HTTP/1.1; the page's strings are freed with the user.
class PeerPageFixture : public UserFixture {
 protected:
  void SetUp() override {
    UserFixture::SetUp();
    std::strcpy(settings.server, "127.0.0.1");
    settings.httpver = 1;
  }
  void TearDown() override {
    page.FreeStrings();
    UserFixture::TearDown();
  }

  CPage page;
};

// A connection to 127.0.0.1:port, connected.
inline bool ConnectTo(CConnection& c, int port) {
  c.SetPeer(Loopback(), port);
  return c.Connect() == 0;
}

}  // namespace requesttest

#endif  // DULP_TESTS_VUSER_REQUESTFIXTURE_H
