// The NTLM legs of a page against the Python peer's NTLM modes, whose
// accepting side is GSSAPI with gss-ntlmssp (python3-gssapi), and against
// scripted replies where a server misbehaves on purpose.
#include "vuser/NtlmLegs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../engine/MessageCapture.h"
#include "NtlmFixture.h"
#include "include/dulpcore.h"
#include "WalkFixture.h"
#include "tests/TimeBounds.h"

namespace {

using namespace requesttest;
using ntlmtest::PackageScript;
using ntlmtest::ScriptedPackage;
using ntlmtest::StartNtlmPeer;

constexpr char kType1Prefix[] = "NTLM TlRMTVNTUAAB";  // "NTLMSSP\0" and type 1
constexpr char kType3Prefix[] = "NTLM TlRMTVNTUAAD";  // ... and type 3

// One user, one test iteration of one page at the peer.
class NtlmWalk : public ::testing::Test {
 protected:
  // Builds one session with one page, "home", at the peer. Keep-alive lets all the legs share one
  // connection. Type 1 is the NTLM authorization type, and only one test passes 0. The account,
  // log directory and project name are copied into fixed buffers with snprintf, which cuts
  // anything too long. ASSERT ends only this helper, not the test.
  void Prepare(int port, const char* authorization, int32_t type = 1, int32_t log = 0,
               const std::string& image = "") {
    CPage& home = b.AddPage("home", port, "/home");
    home.keepalive = 1;
    // The image, when given, becomes a heap copy in the page's image list; only one test passes
    // it.
    if (!image.empty()) home.images.push_back(strdup(image.c_str()));
    b.Test("home");
    b.set.requests = 1;
    b.set.round = 0;
    b.set.authorizationtype = type;
    std::snprintf(b.set.authorization, sizeof b.set.authorization, "%s", authorization);
    b.set.log = log;
    std::snprintf(b.set.logdir, sizeof b.set.logdir, "%s", dir.path().c_str());
    std::snprintf(b.set.projectname, sizeof b.set.projectname, "ntlm.tst");
    ASSERT_TRUE(b.Prepare());
  }
  // Returns the page's timing for session 0. Tests treat a value of zero or more as success and
  // the PAGE_RESULT_* codes as failures.
  int32_t Run() {
    b.RunUser();
    return b.Timing(0, 0, 0);
  }
  // Requests the peer received, waiting a little for each.
  int Requests(int most = 20) const {
    // Asks the peer for request n until one comes back empty. Only the first wait uses the longer
    // event bound, later ones 300 ms, so a run of three requests costs one extra 300 ms wait
    // before the count stops.
    int n = 0;
    while (n < most && !peer.Request(n, n == 0 ? timebounds::kEventMs : 300).empty()) ++n;
    return n;
  }
  // The key begins with CRLF, so the request line never matches. The name must match in case, with
  // exactly one space after the colon. A header that is absent gives "". If no CRLF follows the
  // value, find returns npos and substr takes the rest of the request.
  std::string Header(int k, const char* name) const {
    const std::string request = peer.Request(k);
    const std::string key = std::string("\r\n") + name + ": ";
    const size_t at = request.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return request.substr(start, request.find("\r\n", start) - start);
  }

  TempDir dir;
  HttpPeer peer;
  // The builder's set also holds the counters read after Run: statusCounts, requestsIssued and the
  // sessions.
  walktest::TestSetBuilder b;
};

// Expects three requests: one with no Authorization, one with the Type 1 prefix and one with the
// Type 3 prefix. The peer answers the first two with 401 and the last with 200.
TEST_F(NtlmWalk, RightPasswordThreeRequestsOnOneConnection) {
  constexpr int kDelayMs = 150;
  ASSERT_TRUE(StartNtlmPeer(peer, dir, "ntlm", ntlmtest::kUsers, kDelayMs));
  Prepare(peer.port(), "DOM\\alice:secret");
  const int32_t time = Run();
  // The page time is the sum of the three exchanges, each delayed.
  EXPECT_GE(time, 3 * kDelayMs * 1000);
  // With kDelayMs 150 the floor is 3 * 150 * 1000 = 450000. The ceiling adds 20000000 of slack for
  // slow machines.
  EXPECT_LT(time, 3 * kDelayMs * 1000 + 20000000);
  EXPECT_EQ(Requests(), 3);
  // One accept shows that all three legs used the keep-alive connection.
  EXPECT_EQ(peer.Accepts(), 1);
  EXPECT_EQ(Header(0, "Authorization"), "");
  EXPECT_EQ(Header(1, "Authorization").rfind(kType1Prefix, 0), 0u) << peer.Request(1);
  EXPECT_EQ(Header(2, "Authorization").rfind(kType3Prefix, 0), 0u) << peer.Request(2);
  EXPECT_EQ(b.set.statusCounts[401], 2);
  EXPECT_EQ(b.set.statusCounts[200], 1);
  EXPECT_EQ(b.set.requestsIssued, 3);
  EXPECT_STREQ(b.set.sessions[0].lastPage, "authenticated");
}

TEST_F(NtlmWalk, OfferThatNamesOtherSchemesToo) {
  // The first offer is one line "NTLM, Basic realm=...": leg 0 takes no
  // input, so the handshake starts and completes.
  ASSERT_TRUE(StartNtlmPeer(peer, dir, "ntlm", ntlmtest::kUsers, 0,
                            ", \"offer\": [\"NTLM, Basic realm=\\\"x\\\"\"]"));
  Prepare(peer.port(), "DOM\\alice:secret");
  EXPECT_GE(Run(), 0);
  EXPECT_EQ(Requests(), 3);
  EXPECT_EQ(b.set.statusCounts[200], 1);
}

TEST_F(NtlmWalk, SilentAtTheAuthenticateLegTimesOutOnce) {
  // The server takes the Type 3 message and says nothing: one time-out on
  // the one connection, and the message is never sent again elsewhere.
  ASSERT_TRUE(StartNtlmPeer(peer, dir, "ntlm", ntlmtest::kUsers, 0,
                            ", \"silent_at_type3\": true"));
  // Long enough for the peer's first two answers on a loaded machine; a
  // resend would show as a second connection and a fourth request.
  b.set.timeout = 10;
  Prepare(peer.port(), "DOM\\alice:secret");
  // The capture must exist before Run so that it collects the page's failure notice; TakeOne below
  // expects exactly one.
  MessageCapture messages;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(), PAGE_RESULT_NETWORK_ERROR);
  // The 40 s bound against a 10 s time-out catches a waiting loop that restarts the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
  // Three requests and one accept mean the Type 3 message was not resent on a fresh connection.
  EXPECT_EQ(Requests(), 3);
  EXPECT_EQ(peer.Accepts(), 1);
  // The page's one failure names the time-out.
  const std::string notice = messages.TakeOne();
  EXPECT_NE(notice.find("(timed out)"), std::string::npos) << notice;
}

TEST_F(NtlmWalk, EachFailureNamesItsCause) {
  const std::string missing = dir.File("no-such-users");
  dir.Write("no-line-users", "just a name\n");
  const std::string noLine = dir.File("no-line-users");
  // The second scripted reply, sent after a bare "NTLM" offer, carries a challenge the engine must
  // reject.
  const std::string notBase64 =
      Reply({Send("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n"
                  "WWW-Authenticate: NTLM %%not-base64%%\r\n\r\n")});
  struct Case {
    const char* authorization;
    const char* userFile;  // NTLM_USER_FILE, or none
    bool noPackage;        // the mechanism is not there
    bool scripted;         // the server's replies are scripted, not the NTLM peer
    std::string cause;
  } cases[] = {
      {"DOM\\alice:wrong", nullptr, false, false, "the server refused the credentials"},
      {"DOM\\:secret", nullptr, false, false,
       "the account has a bad form (DOMAIN\\user, user@DOMAIN or user)"},
      {"DOM\\alice:secret", nullptr, true, false,
       "no NTLM mechanism is installed (gss-ntlmssp missing)"},
      {"", nullptr, false, false, "NTLM_USER_FILE is not set"},
      {"", missing.c_str(), false, false, "NTLM_USER_FILE " + missing + " does not exist"},
      {"", noLine.c_str(), false, false,
       "NTLM_USER_FILE " + noLine + " has no line DOMAIN:user:password"},
      {"DOM\\alice:secret", nullptr, false, true, "the server's challenge is not Base64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    HttpPeer own;
    if (c.scripted) {
      ASSERT_TRUE(own.Start({{"/home", {Reply({Send("HTTP/1.1 401 Unauthorized\r\n"
                                                     "Content-Length: 0\r\n"
                                                     "WWW-Authenticate: NTLM\r\n\r\n")}),
                                        notBase64}}}));
    } else {
      ASSERT_TRUE(StartNtlmPeer(own, dir, "ntlm"));
    }
    // The case whose userFile is null is the one that expects "NTLM_USER_FILE is not set".
    ScopedEnv env("NTLM_USER_FILE", c.userFile);
    PackageScript script;
    // The failing load only takes effect when the package is installed, which happens just for the
    // noPackage case. Every other case runs against the real package.
    script.noLibrary = true;
    std::unique_ptr<ScriptedPackage> package;
    if (c.noPackage) package = std::make_unique<ScriptedPackage>(script);
    walktest::TestSetBuilder walk;
    walk.AddPage("home", own.port(), "/home").keepalive = 1;
    walk.Test("home");
    walk.set.authorizationtype = 1;
    std::snprintf(walk.set.authorization, sizeof walk.set.authorization, "%s", c.authorization);
    walk.set.log = 1;
    std::snprintf(walk.set.logdir, sizeof walk.set.logdir, "%s", dir.path().c_str());
    std::snprintf(walk.set.projectname, sizeof walk.set.projectname, "cause.tst");
    MessageCapture messages;
    ASSERT_TRUE(walk.Prepare());
    walk.RunUser();
    EXPECT_EQ(walk.Timing(0, 0, 0), PAGE_RESULT_HTTP_ERROR);
    const std::string line = "NTLM handshake failed: " + c.cause;
    EXPECT_EQ(messages.TakeOne(), "page 'home': " + line);
    // The log name follows the project name: cause.tst gives cause-1x1-user1.log, as ntlm.tst
    // gives ntlm-1x1-user1.log below. The logged line ends with a full stop and CRLF.
    const std::string log = ReadFile(dir.File("cause-1x1-user1.log"));
    EXPECT_NE(log.find(line + ".\r\n"), std::string::npos) << log;
  }
}

// Each form gets a fresh peer and builder, so one form's connection or cookies cannot help the
// next.
TEST_F(NtlmWalk, AccountForms) {
  // Each form names the same user of the peer's table.
  for (const char* authorization : {"DOM\\alice:secret", "DOM/alice:secret", "alice@DOM:secret"}) {
    HttpPeer own;
    ASSERT_TRUE(StartNtlmPeer(own, dir, "ntlm"));
    walktest::TestSetBuilder walk;
    walk.AddPage("home", own.port(), "/home").keepalive = 1;
    walk.Test("home");
    walk.set.requests = 1;
    walk.set.authorizationtype = 1;
    std::snprintf(walk.set.authorization, sizeof walk.set.authorization, "%s", authorization);
    ASSERT_TRUE(walk.Prepare());
    walk.RunUser();
    EXPECT_GE(walk.Timing(0, 0, 0), 0) << authorization;
    EXPECT_EQ(walk.set.statusCounts[200], 1) << authorization;
  }
}

// The three 401s answer the plain request, the Type 1 leg and the refused Type 3 leg.
TEST_F(NtlmWalk, WrongPasswordFails) {
  ASSERT_TRUE(StartNtlmPeer(peer, dir, "ntlm"));
  Prepare(peer.port(), "DOM\\alice:wrong");
  EXPECT_EQ(Run(), PAGE_RESULT_HTTP_ERROR);
  // The peer refused the Type 3 message and offered NTLM afresh: no more legs.
  EXPECT_EQ(Requests(), 3);
  EXPECT_EQ(b.set.statusCounts[401], 3);
  EXPECT_EQ(b.set.statusCounts[200], 0);
}

TEST_F(NtlmWalk, UnknownUserFails) {
  ASSERT_TRUE(StartNtlmPeer(peer, dir, "ntlm"));
  Prepare(peer.port(), "DOM\\mallory:secret");
  EXPECT_EQ(Run(), PAGE_RESULT_HTTP_ERROR);
  EXPECT_EQ(b.set.statusCounts[200], 0);
}

// Type 0 sends Basic credentials on the first request. The NTLM peer refuses them, and no NTLM leg
// follows.
TEST_F(NtlmWalk, BasicAuthorizationTypeSendsNoLeg) {
  ASSERT_TRUE(StartNtlmPeer(peer, dir, "ntlm"));
  Prepare(peer.port(), "DOM\\alice:secret", 0);
  EXPECT_EQ(Run(), PAGE_RESULT_HTTP_ERROR);
  EXPECT_EQ(Requests(), 1);
  EXPECT_EQ(Header(0, "Authorization").rfind("Basic ", 0), 0u);
}

// The empty account makes the engine read NTLM_USER_FILE. Its line uses the login from USER, or
// "root" when USER is unset, and the peer's table holds the same line.
TEST_F(NtlmWalk, NoAccountUsesTheUserFile) {
  // The engine's own credentials come from NTLM_USER_FILE, here the same
  // table as the peer's; the peer knows the user by that file's entry.
  const char* login = getenv("USER") != nullptr ? getenv("USER") : "root";
  const std::string users = std::string("DOM:") + login + ":secret\n";
  ASSERT_TRUE(StartNtlmPeer(peer, dir, "ntlm", users));
  dir.Write("engine-users", users);
  ScopedEnv env("NTLM_USER_FILE", dir.File("engine-users").c_str());
  Prepare(peer.port(), "");
  EXPECT_GE(Run(), 0);
  EXPECT_EQ(Requests(), 3);
}

TEST_F(NtlmWalk, ProxyLegsThenServerLegsFromLegZero) {
  ASSERT_TRUE(StartNtlmPeer(peer, dir, "ntlmproxy"));
  // The proxy and the server are the same peer; mode "ntlmproxy" plays both.
  std::snprintf(b.set.proxy, sizeof b.set.proxy, "http://127.0.0.1:%d", peer.port());
  Prepare(peer.port(), "DOM\\alice:secret");
  CPage& home = b.set.sessions[0].pages.Find("home")->value;
  free(home.server);
  home.server = strdup("www.example.com");
  EXPECT_GE(Run(), 0);
  // Five requests: plain, proxy Type 1, proxy Type 3, server Type 1, server Type 3. The server
  // legs start again from leg 0.
  ASSERT_EQ(Requests(), 5);
  EXPECT_EQ(peer.Accepts(), 1);
  EXPECT_EQ(Header(1, "Proxy-Authorization").rfind(kType1Prefix, 0), 0u);
  EXPECT_EQ(Header(2, "Proxy-Authorization").rfind(kType3Prefix, 0), 0u);
  EXPECT_EQ(Header(3, "Authorization").rfind(kType1Prefix, 0), 0u) << peer.Request(3);
  EXPECT_EQ(Header(4, "Authorization").rfind(kType3Prefix, 0), 0u);
  // Proxy-Authorization must not be carried into the server's legs.
  for (int k = 3; k < 5; ++k) EXPECT_EQ(Header(k, "Proxy-Authorization"), "") << k;
  EXPECT_EQ(b.set.statusCounts[407], 2);
  EXPECT_EQ(b.set.statusCounts[401], 2);
  EXPECT_EQ(b.set.statusCounts[200], 1);
}

TEST_F(NtlmWalk, AnImageRunsItsOwnLegsAsImageRequests) {
  ASSERT_TRUE(StartNtlmPeer(peer, dir, "ntlm"));
  const std::string image = "http://127.0.0.1:" + std::to_string(peer.port()) + "/i.gif";
  Prepare(peer.port(), "DOM\\alice:secret", 1, 0, image);
  EXPECT_GE(Run(), 0);
  // Requests 0 to 2 are the page's legs; requests 3 to 5 are the image's own plain, Type 1 and
  // Type 3 requests.
  ASSERT_EQ(Requests(), 6);
  for (int k = 3; k < 6; ++k) EXPECT_EQ(peer.Request(k).rfind("GET /i.gif ", 0), 0u) << k;
  EXPECT_EQ(Header(4, "Authorization").rfind(kType1Prefix, 0), 0u);
  EXPECT_EQ(Header(5, "Authorization").rfind(kType3Prefix, 0), 0u);
  EXPECT_NE(peer.Request(5).find("\r\nAccept: image/gif"), std::string::npos);
  // Only the page's own requests count as main requests.
  EXPECT_EQ(b.set.requestsIssued, 3);
  EXPECT_EQ(b.set.statusCounts[200], 1);
  EXPECT_STREQ(b.set.sessions[0].lastPage, "authenticated");
}

TEST_F(NtlmWalk, PasswordAndTokensStayOutOfTheLog) {
  ASSERT_TRUE(StartNtlmPeer(peer, dir, "ntlm"));
  Prepare(peer.port(), "DOM\\alice:secret", 1, 1);
  EXPECT_GE(Run(), 0);
  const std::string log = ReadFile(dir.File("ntlm-1x1-user1.log"));
  // The log keeps the header name with "NTLM" only; the token and the password are left out.
  EXPECT_NE(log.find("Authorization: NTLM\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_EQ(log.find("TlRMTVNTUAAD"), std::string::npos);
  EXPECT_EQ(log.find("TlRMTVNTUAAB"), std::string::npos);
}

// A 401 with a challenge of its own, different every time.
std::string Challenge(int n) {
  // The token is 16 characters, then six digits, then "AA==". substr(0, 24) keeps the 24
  // characters up to "AA": for n = 0, 16 + 6 + 2 = 24. So each challenge differs only in its
  // digits.
  std::string token = "TlRMTVNTUAACAAAA" + std::to_string(100000 + n) + "AA==";
  const std::string response = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n"
                               "WWW-Authenticate: NTLM " + token.substr(0, 24) + "\r\n\r\n";
  return Reply({Send(response)});
}

TEST_F(NtlmWalk, LegsAreCappedAgainstAServerThatAsksForever) {
  std::vector<std::string> replies;
  // Twenty challenges are more than the cap allows, so only the cap can end the handshake.
  for (int n = 0; n < 20; ++n) replies.push_back(Challenge(n));
  ASSERT_TRUE(peer.Start({{"/home", replies}}));
  PackageScript script;  // a package that always wants another leg
  // initStatus keeps its default, continue-needed, so Init never reports that the handshake is
  // done.
  ScriptedPackage package(script);
  Prepare(peer.port(), "DOM\\alice:secret");
  EXPECT_EQ(Run(), PAGE_RESULT_HTTP_ERROR);
  // The first request goes out plain; each leg after it is one InitializeSecurityContext call and
  // one request.
  EXPECT_EQ(Requests(), 1 + kMaxNtlmLegsPerKind);
  EXPECT_EQ(script.initCalls, kMaxNtlmLegsPerKind);
  // Every credential and context handed out must be released even though the handshake is
  // abandoned.
  EXPECT_EQ(script.credentialsFreed, script.credentialsMade);
  EXPECT_EQ(script.contextsDeleted, script.contextsMade);
}

TEST_F(NtlmWalk, MissingPackageFailsAfterOneRequest) {
  struct Case {
    bool noLibrary;
    const char* missingEntry;
  } cases[] = {
      {true, nullptr},
      {false, "CompleteAuthToken"},
      {false, "AcquireCredentialsHandleA"},
      {false, "InitializeSecurityContextA"},
      {false, "QuerySecurityPackageInfoA"},
  };
  // Either the load fails or one named entry point is missing. Each case must end after the first
  // 401, with no leg sent.
  for (const Case& c : cases) {
    HttpPeer own;
    ASSERT_TRUE(StartNtlmPeer(own, dir, "ntlm"));
    PackageScript script;
    script.noLibrary = c.noLibrary;
    script.missingEntry = c.missingEntry;
    ScriptedPackage package(script);
    walktest::TestSetBuilder walk;
    walk.AddPage("home", own.port(), "/home").keepalive = 1;
    walk.Test("home");
    walk.set.requests = 1;
    walk.set.authorizationtype = 1;
    ASSERT_TRUE(walk.Prepare());
    walk.RunUser();
    // The failure messages name the missing entry, or "library" when the load itself fails.
    const char* name = c.missingEntry != nullptr ? c.missingEntry : "library";
    EXPECT_EQ(walk.Timing(0, 0, 0), PAGE_RESULT_HTTP_ERROR) << name;
    EXPECT_EQ(walk.set.requestsIssued, 1) << name;
    EXPECT_EQ(walk.set.statusCounts[401], 1) << name;
    // Equal counts mean a library that loaded was unloaded again. When the load fails, both counts
    // stay zero.
    EXPECT_EQ(script.loads, script.unloads) << name;
  }
}

}  // namespace
