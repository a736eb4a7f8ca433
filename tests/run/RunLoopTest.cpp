// The run loop: threads, the start event, progress, maxtime and abort.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "../engine/MessageCapture.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "platform/Threads.h"
#include "run/CRunData.h"
#include "run/RunControl.h"
#include "tests/CaseName.h"
#include "tests/TimeBounds.h"
#include "vuser/WalkFixture.h"

namespace {

using timebounds::NowMs;
using walktest::Connections;
using walktest::Ok;
using walktest::TestSetBuilder;

constexpr int32_t kNotRun = -255;

// Collects the progress reports of a run; restores the default at the end.
class ProgressLog {
 public:
  ProgressLog() { SetProgressReporter(this, &ProgressLog::Report); }
  ~ProgressLog() { SetProgressReporter(nullptr, nullptr); }
  std::vector<std::pair<int32_t, int32_t>> calls;
  // The reports of a start that lasted (done below 0), kept apart: a slow
  // machine may make any start last.
  std::vector<std::pair<int32_t, int32_t>> starts;

 private:
  static void Report(void* context, int32_t done, int32_t total) {
    auto* self = static_cast<ProgressLog*>(context);
    (done < 0 ? self->starts : self->calls).emplace_back(done, total);
  }
};

// A thread-start hook for one test at a time: it can refuse one user's start
// and notes the tick of the last start.
struct StartHook {
  static inline std::atomic<void*> refuse{nullptr};
  static inline std::atomic<void*> slowLast{nullptr};
  static inline std::atomic<uint32_t> lastTick{0};
  static inline std::mutex lock;
  static inline std::vector<uint32_t> ticks;  // of every start, in order
  static bool Hook(void* arg) {
    {
      std::lock_guard<std::mutex> guard(lock);
      ticks.push_back(platform::GetTickCount());
    }
    if (arg == slowLast.load()) {
      lastTick = platform::GetTickCount();
      platform::Sleep(150);  // a late last start makes waiting visible
    }
    return arg != refuse.load();
  }
  StartHook() {
    ticks.clear();
    platform::SetThreadStartHook(&StartHook::Hook);
  }
  ~StartHook() {
    platform::SetThreadStartHook(nullptr);
    refuse = nullptr;
    slowLast = nullptr;
  }
};

int64_t MillisecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

TEST(RunLoop, SixtyFiveUsersStartTogetherInTwoGroups) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  b.AddPage("a", peer.port());
  b.AddPage("b", peer.port());
  b.Test("a");
  b.Test("b");
  b.set.clients = 65;
  b.set.delaystart = 0;
  ASSERT_TRUE(b.Prepare());
  ProgressLog progress;
  StartHook hook;
  StartHook::slowLast = &b.set.sessions[64];
  b.set.RunSessions();

  EXPECT_EQ(b.set.pagesDone, 130);
  for (int32_t s = 0; s < 65; ++s) {
    const CSession& user = b.set.sessions[s];
    EXPECT_EQ(user.index, s);
    EXPECT_EQ(user.testSet, &b.set);
    EXPECT_GE(b.Timing(s, 0, 0), 0) << s;
    EXPECT_GE(b.Timing(s, 1, 0), 0) << s;
    // Nobody began before the last thread was started.
    EXPECT_GE(static_cast<int32_t>(user.startTick - StartHook::lastTick.load()), 150) << s;
    EXPECT_EQ(b.set.threads[s], nullptr);  // closed at the end of the loop
  }
  ASSERT_FALSE(progress.calls.empty());
  EXPECT_EQ(progress.calls.back(), std::make_pair(130, 130));
  EXPECT_EQ(b.set.startEvent, nullptr);
  EXPECT_GE(b.set.endTime, b.set.startTime);
  EXPECT_GE(b.set.runTicks, 150u);
}

// Prepares in B a staggered start: USERS users, DELAYSTART ms apart, each
// fetching page "a" once from PEER, which answers every connection.
void PrepareStaggeredRun(nettest::PythonPeer& peer, TestSetBuilder& b, int32_t users,
                         int32_t delaystart) {
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  b.AddPage("a", peer.port());
  b.Test("a");
  b.set.clients = users;
  b.set.delaystart = delaystart;
  ASSERT_TRUE(b.Prepare());
}

TEST(RunLoop, DelaystartSpacesTheUsers) {
  nettest::PythonPeer peer;
  TestSetBuilder b;
  ASSERT_NO_FATAL_FAILURE(PrepareStaggeredRun(peer, b, 4, 100));
  ProgressLog progress;
  StartHook hook;
  b.set.RunSessions();
  ASSERT_EQ(StartHook::ticks.size(), 4u);
  for (size_t s = 1; s < 4; ++s) {
    EXPECT_GE(StartHook::ticks[s] - StartHook::ticks[s - 1], 100u) << s;
  }
  // Staggered users do not wait for the others: the first one began long
  // before the last was started.
  EXPECT_LT(static_cast<int32_t>(b.set.sessions[0].startTick - StartHook::ticks[3]), 0);
  // The loop sleeps after the last start as well.
  EXPECT_GE(b.set.runTicks, 400u);
  EXPECT_EQ(b.set.pagesDone, 4);
}

TEST(RunLoop, ProgressTotals) {
  struct Case {
    int32_t clients, requests, pages, maxrequests;
    bool script;
    int32_t total;
  } cases[] = {
      {10, 10, 2, 50, false, 50},
      {10, 10, 2, 0, false, 200},
      {2, 3, 1, 100, false, 6},
      {0, 5, 1, 0, false, 0},
      {0, 5, 1, 0, true, -1},
  };
  for (const Case& c : cases) {
    TestSetBuilder b;
    const int closed = nettest::FreePort();  // every page fails at once
    b.AddPage("a", closed);
    b.AddPage("b", closed);
    for (int32_t k = 0; k < c.pages; ++k) b.Test(k == 0 ? "a" : "b");
    b.set.clients = c.clients;
    b.set.requests = c.requests;
    b.set.maxrequests = c.maxrequests;
    if (c.script) std::strcpy(b.set.scriptfile, "test.js");
    ASSERT_TRUE(b.Prepare());
    ProgressLog progress;
    b.set.RunSessions();
    ASSERT_FALSE(progress.calls.empty());
    for (const auto& call : progress.calls) EXPECT_EQ(call.second, c.total) << c.clients;
    if (c.clients == 0) {
      EXPECT_EQ(progress.calls.size(), 1u);
    }
  }
}

// Three users 1.1 s apart: the start lasts more than one wait cycle, and the
// host hears how many users have started, before the last one, against the
// number of users.
TEST(RunLoop, AStaggeredStartThatLastsReportsTheUsersStarted) {
  nettest::PythonPeer peer;
  TestSetBuilder b;
  ASSERT_NO_FATAL_FAILURE(PrepareStaggeredRun(peer, b, 3, 1100));
  ProgressLog progress;
  b.set.RunSessions();
  ASSERT_FALSE(progress.starts.empty());
  int32_t started = 0;
  for (const auto& call : progress.starts) {
    EXPECT_EQ(call.second, 3);
    EXPECT_GT(-call.first, started);  // more users each time
    EXPECT_LE(-call.first, 2);
    started = -call.first;
  }
  ASSERT_FALSE(progress.calls.empty());
  EXPECT_EQ(progress.calls.back(), std::make_pair(3, 3));
}

TEST(RunLoop, AThreadThatCannotStartLeavesItsUserNotRun) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  b.AddPage("a", peer.port());
  b.Test("a");
  b.set.clients = 3;
  ASSERT_TRUE(b.Prepare());
  ProgressLog progress;  // keeps the default progress line out of the messages
  MessageCapture messages;
  StartHook hook;
  StartHook::refuse = &b.set.sessions[1];
  b.set.RunSessions();
  EXPECT_EQ(messages.TakeOne(), "Session thread creating error!");
  EXPECT_GE(b.Timing(0, 0, 0), 0);
  EXPECT_EQ(b.Timing(1, 0, 0), kNotRun);
  EXPECT_GE(b.Timing(2, 0, 0), 0);
  EXPECT_EQ(b.set.pagesDone, 2);
}

// Sets the abort flag as the third user's thread starts.
struct AbortAtThird {
  static inline CTestSet* set = nullptr;
  static bool Hook(void* arg) {
    StartHook::Hook(arg);
    if (arg == &set->sessions[2]) platform::InterlockedExchange(&set->abortFlag, 1);
    return true;
  }
};

// A stop while the users are being started starts no more of them: with many
// users and delaystart the start loop alone can take long.
TEST(RunLoop, AbortDuringTheStartsStartsNoMoreUsers) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  b.AddPage("a", peer.port());
  b.Test("a");
  b.set.clients = 10;
  ASSERT_TRUE(b.Prepare());
  StartHook hook;
  AbortAtThird::set = &b.set;
  platform::SetThreadStartHook(&AbortAtThird::Hook);
  b.set.RunSessions();
  EXPECT_EQ(StartHook::ticks.size(), 3u);
  for (int32_t s = 3; s < 10; ++s) EXPECT_EQ(b.Timing(s, 0, 0), kNotRun) << s;
}

TEST(RunLoop, MaxtimeRaisesTheAbortFlag) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  CPage& page = b.AddPage("a", peer.port());
  page.delay = 100;
  b.Test("a");
  b.set.clients = 2;
  b.set.requests = 1000;  // far more than fit into the time limit
  b.set.maxtime = 1;
  ASSERT_TRUE(b.Prepare());
  ProgressLog progress;
  const int64_t ms = MillisecondsOf([&] { b.set.RunSessions(); });
  EXPECT_EQ(b.set.abortFlag, 1);
  // The limit passes once more than one whole second has gone; it ends the
  // wait cycle then, with a progress report, and the users stop. Without it
  // the users would go on for 100 s.
  EXPECT_GE(ms, 2000);
  EXPECT_LE(ms, 2000 + timebounds::kSlackMs);
  EXPECT_LT(b.set.pagesDone, 2000);
  EXPECT_GE(progress.calls.size(), 2u);
  // Progress is the time against the limit: seconds since the start, and
  // -(maxtime + 1). The first report follows a 2-second wait.
  ASSERT_FALSE(progress.calls.empty());
  EXPECT_GE(progress.calls.front().first, 2);
  for (const auto& call : progress.calls) EXPECT_EQ(call.second, -2);
}

// The time limit holds while the users are being started: once it passes in
// the pause between two starts, the pause ends, no further user is started
// and the run ends as after any maxtime stop. Without that, this start alone
// would last three hours.
TEST(RunLoop, MaxtimeEndsALongStaggeredStart) {
  nettest::PythonPeer peer;
  TestSetBuilder b;
  ASSERT_NO_FATAL_FAILURE(PrepareStaggeredRun(peer, b, 3, 3600000));
  b.set.requests = 1000000;
  b.set.maxtime = 1;
  ProgressLog progress;
  StartHook hook;
  const int64_t ms = MillisecondsOf([&] { b.set.RunSessions(); });
  EXPECT_EQ(b.set.abortFlag, 1);
  EXPECT_GE(ms, 2000);
  EXPECT_LE(ms, 2000 + timebounds::kSlackMs);
  EXPECT_EQ(StartHook::ticks.size(), 1u);
  EXPECT_GE(b.Timing(0, 0, 0), 0);
  for (int32_t s = 1; s < 3; ++s) {
    EXPECT_EQ(b.Timing(s, 0, 0), kNotRun) << s;
    EXPECT_EQ(b.set.sessions[s].pagesMade, 0) << s;
  }
  // The host hears the time against the limit, as in any run that maxtime bounds.
  ASSERT_FALSE(progress.calls.empty());
  for (const auto& call : progress.calls) EXPECT_EQ(call.second, -2);
}

// Threads of this process that sleep in the kernel.
int32_t SleepingThreads() { return timebounds::CountThreads(timebounds::ThreadIsAsleep); }

// The users wait for a reply far longer than the bound: only the abort can
// end their requests before it.
TEST(RunLoop, AbortRunEndsUsersBlockedOnASilentPeer) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({walktest::Silent()})));
  TestSetBuilder b;
  b.AddPage("a", peer.port());
  b.Test("a");
  b.set.clients = 200;
  b.set.requests = 5;
  b.set.timeout = 2 * timebounds::kTimeoutSeconds;
  ASSERT_TRUE(b.Prepare());
  ProgressLog progress;
  std::atomic<bool> allInside{false};
  std::atomic<int64_t> abortedAt{0};
  std::atomic<int32_t> issuedAtAbort{0};
  std::thread aborter([&] {
    // Every user has sent its request and sleeps in its wait for the reply
    // (the run loop's thread sleeps as well).
    allInside = timebounds::WaitUntil([&] {
      return platform::InterlockedLoad(&b.set.requestsIssued) >= 200 && SleepingThreads() > 200;
    });
    abortedAt = NowMs();
    issuedAtAbort = platform::InterlockedLoad(&b.set.requestsIssued);
    AbortRun(&b.set);
  });
  b.set.RunSessions();
  const int64_t endedAt = NowMs();
  aborter.join();
  EXPECT_TRUE(allInside.load());
  EXPECT_EQ(issuedAtAbort.load(), 200);  // every user was inside its request
  // The stop cut every page: each took its request back, so none counts.
  EXPECT_EQ(b.set.requestsIssued, 0);
  EXPECT_LE(endedAt - abortedAt.load(), timebounds::kSlackMs);
  EXPECT_EQ(b.set.pagesDone, 0);
  for (int32_t s = 0; s < 200; ++s) EXPECT_EQ(b.Timing(s, 0, 0), kNotRun) << s;
  // The pages cut are counted apart, with the longest of their waits.
  EXPECT_EQ(b.set.pagesCut, 200);
  EXPECT_GE(b.set.longestCutMs, 0);
  EXPECT_LE(b.set.longestCutMs, endedAt - abortedAt.load() + 60000);
}

// What the maxtime stop does to a page already sent: the grace it gets is
// counted from the stop; one answered within it counts, one still waiting
// at its end fails as a network error with its reason; a stop at once
// during the grace cuts it. The limit passes at maxtime + 1 s.
struct GraceCase {
  const char* name;
  std::vector<std::string> replies;  // one per connection, the last repeats
  int32_t requests;
  int32_t maxtime;
  bool abortInGrace;                  // AbortRun once the limit has passed
  std::vector<int32_t> results;       // per iteration: kAnswered, a PageResult, kNotRun
  int32_t pagesCut;
  int64_t endsAfterMs;                // the run ends no sooner than this
};

constexpr int32_t kAnswered = 0;  // a page time of 0 or more

const GraceCase kGraceCases[] = {
    // Sent at 0, the stop at 2 s, answered at 3 s: within the 5 s grace.
    {"AnsweredWithinTheGraceCounts", {Ok(3000)}, 1, 1, false, {kAnswered}, 0, 3000},
    // Never answered: it fails when the grace ends, at 7 s.
    {"UnansweredFailsAtTheGraceEnd", {walktest::Silent()}, 1, 1, false, {PAGE_RESULT_NETWORK_ERROR},
     0, 7000},
    // A page of 3.5 s makes the grace 7 s (twice it, rounded up). The next
    // page, sent at 3.5 s, is answered at 11 s: within that grace from the
    // stop at 5 s, after the shortest grace (5 s) would have ended it.
    {"ASlowServerGetsTwiceItsLongestPage", {Ok(3500), Ok(7500)}, 2, 4, false,
     {kAnswered, kAnswered}, 0, 11000},
    // Ctrl-C while the grace runs: the page is cut, at once.
    {"AStopAtOnceInTheGraceCuts", {walktest::Silent()}, 1, 1, true, {kNotRun}, 1, 2000},
};

class GraceTest : public ::testing::TestWithParam<GraceCase> {};

TEST_P(GraceTest, ThePageEndsAsTheGraceSays) {
  const GraceCase& c = GetParam();
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections(c.replies)));
  TestSetBuilder b;
  b.AddPage("a", peer.port());
  b.Test("a");
  b.set.requests = c.requests;
  b.set.maxtime = c.maxtime;
  ASSERT_TRUE(b.Prepare());
  ProgressLog progress;
  MessageCapture messages;
  std::thread aborter([&] {
    if (!c.abortInGrace) return;
    timebounds::WaitUntil([&] { return platform::InterlockedLoad(&b.set.abortFlag) != 0; });
    AbortRun(&b.set);
  });
  const int64_t ms = MillisecondsOf([&] { b.set.RunSessions(); });
  aborter.join();
  std::printf("[ figure ] %s: the run ended after %lld ms\n", c.name, static_cast<long long>(ms));
  EXPECT_GE(ms, c.endsAfterMs);
  // Far below the 120 s time-out that would end a page nothing stops.
  EXPECT_LT(ms, c.endsAfterMs + timebounds::kSlackMs);
  bool failedByGrace = false;
  for (size_t j = 0; j < c.results.size(); ++j) {
    const int32_t got = b.Timing(0, 0, static_cast<int32_t>(j));
    SCOPED_TRACE(j);
    if (c.results[j] == kAnswered) {
      EXPECT_GE(got, 0);
    } else {
      EXPECT_EQ(got, c.results[j]);
    }
    failedByGrace = failedByGrace || got == PAGE_RESULT_NETWORK_ERROR;
  }
  EXPECT_EQ(b.set.pagesCut, c.pagesCut);
  std::string all;
  for (const std::string& line : messages.Take()) all += line + "\n";
  EXPECT_EQ(all.find("page 'a': no answer within 5 s after the run's time was up") !=
                std::string::npos,
            failedByGrace)
      << all;
  // No status was read from a page that was not answered.
  EXPECT_EQ(b.set.statusCounts[200], static_cast<int32_t>(std::count(
                                         c.results.begin(), c.results.end(), kAnswered)));
}

INSTANTIATE_TEST_SUITE_P(Cases, GraceTest, ::testing::ValuesIn(kGraceCases),
                         [](const ::testing::TestParamInfo<GraceCase>& info) {
                           return std::string(info.param.name);
                         });

// How long the test waits for 1,000 users to be in their think time.
constexpr int kUsersAsleepWithinMs = 4 * timebounds::kEventMs;

// The users' think time: longer than that wait, so that no user ends it
// before the abort comes, whatever the build and the machine's load, and far
// longer than the bound on the end of the run.
constexpr int32_t kLongThinkMs = kUsersAsleepWithinMs + 60000;
static_assert(kLongThinkMs >= 6 * timebounds::kSlackMs, "the think time must dwarf the bound");

struct ThousandUsersCase {
  const char* what;
  int32_t delaystart;
  int32_t startedBeforeAbort;  // requests issued when the abort comes
};

// One case a test: each may wait minutes for its users under a slow build.
class RunLoopThousandUsers : public ::testing::TestWithParam<ThousandUsersCase> {};

TEST_P(RunLoopThousandUsers, AbortRunEndsThem) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  const ThousandUsersCase& c = GetParam();
  TestSetBuilder b;
  CPage& page = b.AddPage("a", peer.port());
  page.delay = kLongThinkMs;
  b.Test("a");
  b.set.clients = 1000;
  b.set.requests = 2;
  b.set.delaystart = c.delaystart;
  ASSERT_TRUE(b.Prepare());
  ProgressLog progress;
  std::atomic<bool> reached{false};
  std::atomic<int64_t> abortedAt{0};
  std::atomic<int32_t> issuedAtAbort{0};
  std::thread aborter([&] {
    // Until the users have had their page and sleep (in their think time;
    // the run loop's thread sleeps as well), bounded by a test's time.
    reached = timebounds::WaitUntil(
        [&] {
          return platform::InterlockedLoad(&b.set.requestsIssued) >= c.startedBeforeAbort &&
                 SleepingThreads() > c.startedBeforeAbort;
        },
        kUsersAsleepWithinMs);
    abortedAt = NowMs();
    issuedAtAbort = platform::InterlockedLoad(&b.set.requestsIssued);
    AbortRun(&b.set);
  });
  b.set.RunSessions();
  const int64_t took = NowMs() - abortedAt.load();
  aborter.join();
  std::printf("[ figure ] %s: 1000 users ended %lld ms after AbortRun\n", c.what,
              static_cast<long long>(took));
  ASSERT_TRUE(reached.load());
  EXPECT_LE(took, timebounds::kSlackMs);
  // The requests made before the abort; those it cut were taken back since.
  EXPECT_GE(issuedAtAbort.load(), c.startedBeforeAbort);
  // No user made its second iteration; users never started stay not run.
  int32_t notRun = 0;
  for (int32_t s = 0; s < 1000; ++s) {
    EXPECT_EQ(b.Timing(s, 0, 1), kNotRun) << s;
    if (b.Timing(s, 0, 0) == kNotRun) ++notRun;
  }
  if (c.delaystart == 20) {
    EXPECT_GT(notRun, 500);
  }
}

INSTANTIATE_TEST_SUITE_P(InThinkTimeAndInAStaggeredStart, RunLoopThousandUsers,
                         ::testing::Values(ThousandUsersCase{"think time", 2, 1000},
                                           ThousandUsersCase{"staggered start", 20, 30}),
                         casename::Of(&ThousandUsersCase::what));

TEST(RunLoop, AbortBeforeTheRunStartsEndsItAtOnceAndIsThenUsed) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  b.AddPage("a", peer.port());
  b.Test("a");
  b.set.clients = 3;
  b.set.requests = 2;
  ProgressLog progress;
  EXPECT_EQ(AbortRun(&b.set), 0);
  EXPECT_EQ(RunTestSet(&b.set), 0);
  EXPECT_EQ(b.set.requestsIssued, 0);
  EXPECT_EQ(b.set.abortFlag, 0);
  // The abort was consumed by that run: the next one runs whole.
  b.set.FreeRunData();
  EXPECT_EQ(RunTestSet(&b.set), 1);
  EXPECT_EQ(b.set.pagesDone, 6);
}

TEST(RunLoop, MaxtimeStopsTheRunOnTimeNotAtTheNextCycle) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Ok()})));
  TestSetBuilder b;
  CPage& page = b.AddPage("a", peer.port());
  page.delay = 30000;  // every user sleeps through the limit
  b.Test("a");
  b.set.clients = 4;
  b.set.requests = 1000;
  b.set.maxtime = 2;
  ASSERT_TRUE(b.Prepare());
  ProgressLog progress;
  const int64_t ms = MillisecondsOf([&] { b.set.RunSessions(); });
  std::printf("[ figure ] maxtime 2: the run ended after %lld ms\n", static_cast<long long>(ms));
  EXPECT_EQ(b.set.abortFlag, 1);
  // The limit passes once more than 2 whole seconds have gone: at 3 s, and
  // no longer at the end of the second 2-second wait. Each wait lasts at
  // least its 2 s, so a run that waits for that second cycle to end cannot
  // end before 4 s: this bound is as wide as the behaviour allows.
  EXPECT_GE(ms, 3000);
  EXPECT_LT(ms, 4000);
}

// Threads of this process under SCHED_BATCH, the caller's own excepted.
int32_t BatchThreads() {
  return timebounds::CountThreads([](pid_t tid) { return sched_getscheduler(tid) == SCHED_BATCH; });
}

// The users' threads are batch work, on stacks the run gives back at its end.
TEST(RunLoop, UsersRunAsBatchWorkOnStacksGivenBackAtTheEnd) {
  nettest::PythonPeer peer;
  // The users wait on the peer together until the watcher has seen them.
  ASSERT_TRUE(peer.Start("tcp", Connections({walktest::OkOnRelease("seen")})));
  TestSetBuilder b;
  b.AddPage("a", peer.port());
  b.Test("a");
  b.set.clients = 4;
  b.set.delaystart = 0;
  ASSERT_TRUE(b.Prepare());
  ProgressLog progress;
  std::atomic<int32_t> mostBatch{0};
  std::thread watcher([&] {
    timebounds::WaitUntil([&] {
      const int32_t n = BatchThreads();
      if (n > mostBatch.load()) mostBatch = n;
      return n >= 4;
    });
    peer.Release("seen");
  });
  b.set.RunSessions();
  watcher.join();
  EXPECT_EQ(b.set.pagesDone, 4);
  EXPECT_EQ(mostBatch.load(), 4);
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);  // the host's thread is left alone
  ASSERT_NE(b.set.runData, nullptr);
  EXPECT_EQ(b.set.runData->stacks.Count(), 0u);
}

}  // namespace
