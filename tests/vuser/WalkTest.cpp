// The sequence walk of one virtual user against the scripted peer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <thread>

#include "../engine/MessageCapture.h"
#include "RequestFixture.h"
#include "net/CConnectionRegistry.h"
#include "patterns/CRegex.h"
#include "platform/Atomic.h"
#include "testlang/ExportVarRule.h"
#include "platform/Threads.h"
#include "vuser/WalkFixture.h"
#include "tests/TimeBounds.h"

namespace {

using walktest::Connections;
using walktest::Moved;
using walktest::Ok;
using walktest::ServerError;
using walktest::TestSetBuilder;

constexpr int32_t kNotRun = -255;

// How many connections the user made: the peer has accepted each of them
// before its answer, and the user waited for every answer.
int ConnectionsSeen(const nettest::PythonPeer& peer) { return peer.Accepts(); }

TEST(Walk, OrderOfSequencesAndIterations) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  b.AddPage("login", peer.port(), "/login");
  b.AddPage("a", peer.port(), "/a");
  b.AddPage("b", peer.port(), "/b");
  b.AddPage("logout", peer.port(), "/logout");
  b.Init("login");
  b.Test("a");
  b.Test("b");
  b.Final("logout");
  b.set.requests = 2;
  b.set.timestamp = 1;
  nettest::TempDir logs;
  b.set.log = 1;
  std::snprintf(b.set.logdir, sizeof b.set.logdir, "%s", logs.path().c_str());
  std::snprintf(b.set.projectname, sizeof b.set.projectname, "walk.tst");
  ASSERT_TRUE(b.Prepare());
  const int32_t before = static_cast<int32_t>(std::time(nullptr));
  b.RunUser();
  EXPECT_EQ(b.set.sessions[0].logFile, platform::kInvalidFile);  // closed at the end

  // The log names every page with its sequence and iteration.
  std::string headers;
  std::istringstream log(nettest::ReadFile(logs.File("walk-1x2-user1.log")));
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("----- [", 0) == 0) headers += line.substr(0, line.find(" -----", 6)) + ";";
  }
  EXPECT_EQ(headers,
            "----- [InitSeq]: login(1);----- [TestSeq]: a(1);----- [TestSeq]: b(1);"
            "----- [TestSeq]: a(2);----- [TestSeq]: b(2);----- [FinalSeq]: logout(1);");

  const char* expected[] = {"/login", "/a", "/b", "/a", "/b", "/logout"};
  for (int i = 0; i < 6; ++i) {
    nettest::PeerCapture c = peer.Capture(i);
    ASSERT_TRUE(c.found) << i;
    EXPECT_EQ(c.received.compare(0, 5 + std::strlen(expected[i]),
                                 std::string("GET ") + expected[i] + " "), 0)
        << c.received;
  }
  EXPECT_FALSE(peer.Capture(6, 300).found);
  const CSession& user = b.set.sessions[0];
  EXPECT_EQ(user.iterations, 4);  // init, two test iterations, final
  EXPECT_EQ(b.set.pagesDone, 4);  // only the test sequence counts
  EXPECT_EQ(user.results.outsidePages, 2);  // the pages no results table holds
  EXPECT_EQ(user.pagesMade, 6);
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j) EXPECT_GE(b.Timing(0, k, j), 0) << k << j;
  for (int j = 0; j < 2; ++j) {
    EXPECT_GE(user.results.iterationTimes[j].start, before);
    EXPECT_GE(user.results.iterationTimes[j].end, user.results.iterationTimes[j].start);
  }
  EXPECT_EQ(user.requestsAtEnd - user.requestsAtStart, 6);
  EXPECT_GE(user.endTick - user.startTick, 0u);
}

TEST(Walk, EmptyInitialAndFinalSequencesAndZeroIterations) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  b.AddPage("a", peer.port(), "/a");
  b.AddPage("end", peer.port(), "/end");
  b.Test("a");
  b.Final("end");
  b.set.requests = 0;
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  // No test iteration; the final sequence still runs.
  nettest::PeerCapture c = peer.Capture(0);
  ASSERT_TRUE(c.found);
  EXPECT_EQ(c.received.compare(0, 9, "GET /end "), 0) << c.received;
  EXPECT_EQ(ConnectionsSeen(peer), 1);
  EXPECT_EQ(b.set.sessions[0].iterations, 1);
}

TEST(Walk, FailureInTheMiddleSkipsTheRestOfTheIteration) {
  nettest::PythonPeer peer;
  // Iteration 0: page 1 ok, page 2 fails; iteration 1: five good pages.
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok(), ServerError(), Ok()})));
  TestSetBuilder b;
  const char* names[] = {"p1", "p2", "p3", "p4", "p5"};
  for (const char* name : names) {
    b.AddPage(name, peer.port());
    b.Test(name);
  }
  b.set.requests = 2;
  b.set.ignoreerrors = 0;
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  EXPECT_GE(b.Timing(0, 0, 0), 0);
  EXPECT_EQ(b.Timing(0, 1, 0), -2);
  for (int k = 2; k < 5; ++k) EXPECT_EQ(b.Timing(0, k, 0), kNotRun) << k;
  for (int k = 0; k < 5; ++k) EXPECT_GE(b.Timing(0, k, 1), 0) << k;
  // The skipped pages count as done, so progress still reaches 2 x 5.
  EXPECT_EQ(b.set.pagesDone, 10);
  EXPECT_EQ(ConnectionsSeen(peer), 7);
}

TEST(Walk, IgnoredErrorsGoOn) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({ServerError(), Ok()})));
  TestSetBuilder b;
  b.AddPage("p1", peer.port());
  b.AddPage("p2", peer.port());
  b.Test("p1");
  b.Test("p2");
  ASSERT_TRUE(b.Prepare());  // ignoreerrors is 1 by default
  b.RunUser();
  EXPECT_EQ(b.Timing(0, 0, 0), -2);
  EXPECT_GE(b.Timing(0, 1, 0), 0);
  EXPECT_EQ(b.set.pagesDone, 2);
}

TEST(Walk, InitialSequenceEndingInNetworkErrorStopsTheUser) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  struct Case {
    bool refused;  // the initial page's server refuses the connection
    int32_t pagesDone;
  } cases[] = {{true, 0}, {false, 1}};
  for (const Case& c : cases) {
    TestSetBuilder b;
    const int closedPort = nettest::FreePort();
    b.AddPage("init", c.refused ? closedPort : peer.port());
    b.AddPage("a", peer.port());
    b.AddPage("end", peer.port());
    b.Init("init");
    b.Test("a");
    b.Final("end");
    ASSERT_TRUE(b.Prepare());
    b.RunUser();
    EXPECT_EQ(b.set.pagesDone, c.pagesDone) << c.refused;
    EXPECT_EQ(b.Timing(0, 0, 0) >= 0, !c.refused);
    EXPECT_EQ(b.set.sessions[0].iterations, c.refused ? 1 : 3);
  }
}

TEST(Walk, InitialSequenceEndingInHttpErrorGoesOn) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({ServerError(), Ok()})));
  TestSetBuilder b;
  b.AddPage("init", peer.port());
  b.AddPage("a", peer.port());
  b.Init("init");
  b.Test("a");
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  EXPECT_GE(b.Timing(0, 0, 0), 0);
  EXPECT_EQ(b.set.pagesDone, 1);
  const CSession& user = b.set.sessions[0];
  EXPECT_EQ(user.results.outsidePages, 1);
  EXPECT_EQ(user.results.outsideFailures.http, 1);
}

// Abort raised while page b of the first iteration waits for its answer:
// the peer answers it only once the flag is up.
class WalkAbort : public ::testing::TestWithParam<int32_t> {};

TEST_P(WalkAbort, StopsAsAbortseqSays) {
  const int32_t abortseq = GetParam();
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok(), walktest::OkOnRelease("aborted"), Ok()})));
  TestSetBuilder b;
  for (const char* name : {"a", "b", "c", "end"}) b.AddPage(name, peer.port());
  b.Test("a");
  b.Test("b");
  b.Test("c");
  b.Final("end");
  b.set.requests = 3;
  b.set.abortseq = abortseq;
  ASSERT_TRUE(b.Prepare());
  std::thread aborter([&] {
    // Page b's request is out once the second request is counted.
    EXPECT_TRUE(timebounds::WaitUntil(
        [&] { return platform::InterlockedLoad(&b.set.requestsIssued) >= 2; }));
    platform::InterlockedExchange(&b.set.abortFlag, 1);
    peer.Release("aborted");
  });
  b.RunUser();
  aborter.join();

  EXPECT_GE(b.Timing(0, 0, 0), 0);
  if (abortseq != 0) {
    // The page in progress is neither recorded nor counted, not even among
    // the pages made and the status codes.
    EXPECT_EQ(b.Timing(0, 1, 0), kNotRun);
    EXPECT_EQ(b.Timing(0, 2, 0), kNotRun);
    EXPECT_EQ(b.set.pagesDone, 1);
    EXPECT_EQ(ConnectionsSeen(peer), 2);
    EXPECT_EQ(b.set.sessions[0].pagesMade, 1);
    EXPECT_EQ(b.set.statusCounts[200], 1);
  } else {
    // The iteration is finished, then the user ends without the final page.
    EXPECT_GE(b.Timing(0, 1, 0), 0);
    EXPECT_GE(b.Timing(0, 2, 0), 0);
    EXPECT_EQ(b.set.pagesDone, 3);
    EXPECT_EQ(ConnectionsSeen(peer), 3);
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(b.Timing(0, k, 1), kNotRun);
  EXPECT_EQ(b.set.sessions[0].iterations, 1);
}

INSTANTIATE_TEST_SUITE_P(Abortseq, WalkAbort, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return "Abortseq" + std::to_string(info.param);
                         });

// The stop comes as AbortRun brings it, connections closed, while page b
// waits for its answer: with either abortseq the page counts nowhere, not
// among the pages made, the status codes or the failures.
class WalkCut : public ::testing::TestWithParam<int32_t> {};

TEST_P(WalkCut, PageCutByTheStopCountsNowhere) {
  requesttest::HttpPeer peer;
  ASSERT_TRUE(peer.Start({{"/a", {requesttest::Reply({requesttest::Send(requesttest::Ok("a"))})}},
                          {"/b", {requesttest::Reply({requesttest::Sleep(40000)})}}}));
  TestSetBuilder b;
  for (const char* name : {"a", "b", "c"}) {
    CPage& page = b.AddPage(name, peer.port(), (std::string("/") + name).c_str());
    page.keepalive = 1;
    b.Test(name);
  }
  b.set.requests = 2;
  b.set.abortseq = GetParam();
  MessageCapture messages;
  ASSERT_TRUE(b.Prepare());
  std::thread stopper([&] {
    // Once b's request is there (bounded wait), stop the run.
    for (int i = 0; i < 3000 && !peer.HasRequest(1); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    b.set.RaiseAbort();
    CloseAllConnections();
  });
  b.RunUser();
  stopper.join();
  EXPECT_GE(b.Timing(0, 0, 0), 0);
  for (int k = 1; k < 3; ++k) EXPECT_EQ(b.Timing(0, k, 0), kNotRun) << k;
  const CSession& user = b.set.sessions[0];
  EXPECT_EQ(user.pagesMade, 1);
  // Its iteration keeps a row in the results file, where it shows as N/A.
  EXPECT_EQ(user.results.cutIteration, 0);
  EXPECT_EQ(b.set.statusCounts[200], 1);
  EXPECT_EQ(b.set.pagesDone, 1);
  EXPECT_EQ(messages.Take(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Abortseq, WalkCut, ::testing::Values(1, 0));

TEST(Walk, MaxrequestsEndsTheRemainingIterationsAtOnce) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  b.AddPage("a", peer.port());
  b.AddPage("end", peer.port());
  b.Test("a");
  b.Final("end");
  b.set.requests = 5;
  b.set.maxrequests = 2;
  b.set.timestamp = 1;
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  // Requests go out while no more than 2 were issued: 3 in all.
  for (int j = 0; j < 3; ++j) EXPECT_GE(b.Timing(0, 0, j), 0) << j;
  for (int j = 3; j < 5; ++j) EXPECT_EQ(b.Timing(0, 0, j), kNotRun) << j;
  const CSession& user = b.set.sessions[0];
  EXPECT_EQ(user.iterations, 5);  // the empty iterations still count
  for (int j = 3; j < 5; ++j) EXPECT_NE(user.results.iterationTimes[j].end, 0) << j;
  EXPECT_EQ(ConnectionsSeen(peer), 3);  // and no final page
}

// Requests of the peer in order: their first lines and whether they carried
// a Referrer header.
std::vector<std::string> RequestLines(const nettest::PythonPeer& peer, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    nettest::PeerCapture c = peer.Capture(i, i == 0 ? 3000 : 700);
    if (!c.found) break;
    std::string line = c.received.substr(0, c.received.find("\r\n"));
    if (c.received.find("\r\nReferrer: ") != std::string::npos) line += " +referrer";
    lines.push_back(line);
  }
  return lines;
}

TEST(Walk, ImagesFollowASuccessfulPage) {
  for (int32_t timingmode : {0, 0x10}) {
    nettest::PythonPeer peer;
    // a, its two images (the second slow), b, then a failing a.
    ASSERT_TRUE(peer.Start("tcp", Connections({Ok(), Ok(), Ok(300), Ok(), ServerError()})));
    TestSetBuilder b;
    const std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
    CPage& a = b.AddPage("a", peer.port(), "/a");
    a.images.push_back(strdup((base + "/i1.gif").c_str()));
    a.images.push_back(strdup((base + "/i2.gif").c_str()));
    b.AddPage("b", peer.port(), "/b");
    b.Test("a");
    b.Test("b");
    b.Test("a");
    b.set.timingmode = timingmode;
    // Page times floored to whole seconds: a is a success of 0 µs, and its
    // images still follow.
    if (timingmode == 0) b.set.round = 1000.0;
    ASSERT_TRUE(b.Prepare());
    b.RunUser();
    // Images go out without a Referrer; the next page has its own again.
    const std::vector<std::string> expected = {
        "GET /a HTTP/1.1", "GET /i1.gif HTTP/1.1", "GET /i2.gif HTTP/1.1",
        "GET /b HTTP/1.1 +referrer", "GET /a HTTP/1.1 +referrer"};  // failed: no images
    EXPECT_EQ(RequestLines(peer, 6), expected) << timingmode;
    if (timingmode == 0) {
      EXPECT_EQ(b.Timing(0, 0, 0), 0);  // the images' time is not the page's
    } else {
      EXPECT_GE(b.Timing(0, 0, 0), 300000);  // with 0x10 it is
    }
    EXPECT_EQ(b.Timing(0, 2, 0), -2);
  }
}

TEST(Walk, ImageThatRedirectsLeavesThePagesReferrer) {
  nettest::PythonPeer peer;
  // a, its image i.gif, the image's follow-up j.gif, then b.
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok(), Moved("/j.gif"), Ok(), Ok()})));
  TestSetBuilder b;
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
  CPage& a = b.AddPage("a", peer.port(), "/a");
  a.images.push_back(strdup((base + "/i.gif").c_str()));
  b.AddPage("b", peer.port(), "/b");
  b.Test("a");
  b.Test("b");
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  const std::vector<std::string> expected = {"GET /a HTTP/1.1", "GET /i.gif HTTP/1.1",
                                             "GET /j.gif HTTP/1.1 +referrer",
                                             "GET /b HTTP/1.1 +referrer"};
  EXPECT_EQ(RequestLines(peer, 4), expected);
  // The follow-up names itself; the next page names page a.
  EXPECT_NE(peer.Capture(2).received.find("\r\nReferrer: " + base + "/j.gif\r\n"),
            std::string::npos);
  EXPECT_NE(peer.Capture(3).received.find("\r\nReferrer: " + base + "/a\r\n"),
            std::string::npos)
      << peer.Capture(3).received;
}

TEST(Walk, AggregatesAndErrorCountersWithNodetails) {
  nettest::PythonPeer peer;
  // Page a gets connections 0, 2, 4, 6 and 8; page checked the others.
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok(), Ok(), ServerError(), Ok(), Ok(), Ok(),
                                             ServerError(), Ok(), Ok()})));
  TestSetBuilder b;
  b.AddPage("a", peer.port());
  b.AddPage("down", nettest::FreePort());
  CPage& checked = b.AddPage("checked", peer.port());
  checked.failRegex = new CRegex("/ok/", 0x30);  // every answer fails the check
  b.Test("a");
  b.Test("down");
  b.Test("checked");
  b.set.requests = 5;
  b.set.nodetails = 1;
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  const CSession& user = b.set.sessions[0];
  ASSERT_NE(user.results.statMin, nullptr);
  EXPECT_EQ(user.results.timings, nullptr);
  EXPECT_EQ(user.results.statCount[0], 3);
  EXPECT_LE(user.results.statMin[0], user.results.statMax[0]);
  EXPECT_GE(user.results.statSum[0], static_cast<int64_t>(user.results.statMin[0]) * 3);
  EXPECT_LE(user.results.statSum[0], static_cast<int64_t>(user.results.statMax[0]) * 3);
  EXPECT_EQ(user.results.statCount[1], 0);
  EXPECT_EQ(user.results.statMin[1], INT32_MAX);
  EXPECT_EQ(b.set.errorCounts[0], 2);  // HTTP
  EXPECT_EQ(b.set.errorCounts[1], 5);  // network
  EXPECT_EQ(b.set.errorCounts[2], 5);  // content check
  EXPECT_EQ(b.set.errorCounts[3], 0);
  EXPECT_EQ(b.set.pagesDone, 15);
}

// The seed is the start time XOR the thread's id; whether the think time
// drew a number shows in whether the state moved on from it.
bool SeedUntouched(const CSession& user, uint32_t t0, uint32_t t1) {
  const uint32_t id = platform::GetCurrentThreadId();
  for (uint32_t t = t0; t <= t1; ++t)
    if (user.seed == (t ^ id)) return true;
  return false;
}

TEST(Walk, ThinkTimes) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  struct Case {
    int32_t delay;
    int32_t delayMax;
    int32_t iterations;
    bool draws;
    int64_t leastMs;
  } cases[] = {
      {0, 0, 2, false, 0},       // no sleep, no number drawn
      {100, 50, 2, false, 200},  // below the minimum: the minimum, no number
      {100, 0, 2, false, 200},
      {50, 150, 3, true, 150},   // somewhere in [50, 150) each time
  };
  for (const Case& c : cases) {
    TestSetBuilder b;
    CPage& page = b.AddPage("a", peer.port());
    page.delay = c.delay;
    page.delayMax = c.delayMax;
    b.Test("a");
    b.set.requests = c.iterations;
    ASSERT_TRUE(b.Prepare());
    const uint32_t t0 = static_cast<uint32_t>(std::time(nullptr));
    const auto start = std::chrono::steady_clock::now();
    b.RunUser();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start).count();
    const uint32_t t1 = static_cast<uint32_t>(std::time(nullptr));
    EXPECT_GE(ms, c.leastMs) << c.delay << "-" << c.delayMax;
    EXPECT_EQ(SeedUntouched(b.set.sessions[0], t0, t1), !c.draws) << c.delay << "-" << c.delayMax;
    EXPECT_EQ(b.set.pagesDone, c.iterations);
  }
}

TEST(Walk, SoftDelayCountsThePageTime) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok(1000)})));
  TestSetBuilder b;
  CPage& page = b.AddPage("a", peer.port());
  page.delay = 950;
  b.Test("a");
  b.set.requests = 2;
  b.set.softdelay = 1;
  ASSERT_TRUE(b.Prepare());
  const auto start = std::chrono::steady_clock::now();
  b.RunUser();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  // Each page takes longer than its think time, so no think time is slept:
  // 2 x 1000 ms of answers. With plain think times the run would take
  // 2 x 1950 ms at least (every sleep lasts at least its time), so a run that
  // ends before that slept none.
  EXPECT_GE(ms, 2000);
  EXPECT_LT(ms, 3900);
}

TEST(Walk, LineArgumentsApplyToOneCall) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  b.AddPage("a", peer.port(), "/plain");
  b.Test("a", "$uri=/changed,x=1,$delay=300)");
  b.Test("a");
  ASSERT_TRUE(b.Prepare());
  const auto start = std::chrono::steady_clock::now();
  b.RunUser();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
  nettest::PeerCapture first = peer.Capture(0);
  nettest::PeerCapture second = peer.Capture(1);
  // The new parameter, too, lasts for the one call.
  EXPECT_EQ(first.received.compare(0, 17, "GET /changed?x=1 "), 0) << first.received;
  EXPECT_EQ(second.received.compare(0, 11, "GET /plain "), 0) << second.received;
  EXPECT_GE(ms, 300);
  const CPage* copy = &b.set.sessions[0].pages.Find("a")->value;
  EXPECT_STREQ(copy->uri, "/plain");
  EXPECT_EQ(copy->delay, 0);
  EXPECT_EQ(copy->localParams, nullptr);
}

TEST(Walk, VariablesComeOnlyFromSuccessfulPages) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({walktest::Reply("200 OK", "sid=42"),
                                             walktest::Reply("500 Oops", "sid=99")})));
  TestSetBuilder b;
  CPage& a = b.AddPage("a", peer.port());
  a.exportVars = new CHashTable<ExportVarRule*>;
  *a.exportVars->FindOrAdd("sid") = new ExportVarRule(new CRegex("/sid=(\\d+)/", 0x30),
                                                      strdup("s$1"));
  b.Test("a");
  b.set.requests = 2;
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  EXPECT_EQ(b.Timing(0, 0, 1), -2);
  // The failed second answer is not looked at: the first value stays.
  auto* node = b.set.sessions[0].variables.Find("sid");
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->value, "s42");
}

// timeout bounds each receive, not the whole page: an answer that comes in
// pieces, each within the timeout, passes however long it takes in all; a
// pause longer than the timeout fails the page.
TEST(Walk, TimeoutBoundsEachReceiveNotTheWholePage) {
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  struct Case {
    int gapMs;
    bool passes;
  };
  for (const Case c : {Case{400, true}, Case{2500, false}}) {
    SCOPED_TRACE(c.gapMs);
    // Pieces of 4 bytes: 16 of them, 6 s in all with the 400 ms gaps.
    std::string pieces;
    for (size_t i = 0; i < answer.size(); i += 4) {
      pieces += (pieces.empty() ? "" : ", ") + nettest::Json(answer.substr(i, 4));
    }
    nettest::PythonPeer peer;
    ASSERT_TRUE(peer.Start("tcp", Connections({"[{\"recvuntil\": \"\\r\\n\\r\\n\"}, {\"sendsplit\": [" +
                                                pieces + "], \"gap\": " + std::to_string(c.gapMs) +
                                                "}, {\"close\": true}]"})));
    TestSetBuilder b;
    b.AddPage("a", peer.port());
    b.Test("a");
    b.set.timeout = 1;
    ASSERT_TRUE(b.Prepare());
    b.RunUser();
    if (c.passes) {
      EXPECT_GE(b.Timing(0, 0, 0), 1000000);  // longer than the timeout in all
    } else {
      EXPECT_EQ(b.Timing(0, 0, 0), PAGE_RESULT_NETWORK_ERROR);
    }
  }
}

TEST(Walk, MissingStartEventDoesNotHoldTheUser) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  b.AddPage("a", peer.port());
  b.Test("a");
  b.set.delaystart = 0;  // the user would wait for the start event
  ASSERT_TRUE(b.Prepare());
  ASSERT_EQ(b.set.startEvent, nullptr);
  b.RunUser();
  EXPECT_EQ(b.set.pagesDone, 1);
}

TEST(Walk, APagesLogLinesComeInTheOrderTheyArose) {
  // The connection note, the line that building the request wrote, the
  // request and then what the exchange said: a cut body's error line comes
  // after the request it answers, not before it.
  const std::string cutBody =
      "[{\"recvuntil\": \"\\r\\n\\r\\n\"}, {\"send\": " +
      nettest::Json("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") + "}, {\"close\": true}]";
  const char* header = "----- [TestSeq]: page(1) -----\r\n";
  const char* connecting = "\r\nConnecting to remote host: 127.0.0.1:";
  const char* built = "the extraction of 'csrf' by $Hidden found nothing; its variable is empty\n";
  struct Case {
    const char* name;
    std::string reply;
    int log;
    std::vector<std::string> lines;    // in this order
    std::vector<std::string> absent;
  } cases[] = {
      {"cut body", cutBody, 1, {header, connecting, built, "Request:\r\nGET /p?csrf= ", "Error(BODY): "}, {}},
      {"logged answer", Ok(), 1, {header, connecting, built, "Request:\r\nGET /p?csrf= ", "Response:\r\n"}, {}},
      {"answer not logged", Ok(), 2, {header, built}, {connecting, "Request:", "Response:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nettest::PythonPeer peer;
    ASSERT_TRUE(peer.Start("tcp", Connections({c.reply})));
    nettest::TempDir logs;
    TestSetBuilder b;
    const std::string text = "[general]\nserver=127.0.0.1\nport=" + std::to_string(peer.port()) +
                             "\nlog=" + std::to_string(c.log) + "\nprojectname=order\nlogdir=" +
                             logs.path() + "\n[page]\n$uri=/p\ncsrf=$Hidden(csrf)\n[testseq]\npage\n";
    ASSERT_EQ(b.set.ParseText("", text.c_str()), 1);
    MessageCapture messages;
    ASSERT_TRUE(b.Prepare());
    b.RunUser();
    const std::string log = nettest::ReadFile(logs.File("order-1x1-user1.log"));
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << "'" << line << "' after " << at << " in\n" << log;
      at = found + line.size();
    }
    for (const std::string& line : c.absent) {
      EXPECT_EQ(log.find(line), std::string::npos) << line << " in\n" << log;
    }
  }
}

}  // namespace
