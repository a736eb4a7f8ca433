// Whole script-mode runs with the JScript engine, through the exports as a
// host drives them: a script that never ends by itself is stopped once its
// grace after AbortRun or the maxtime limit is over, with 100 users, and each
// user's host gets one line saying why. (How soon: bench/stop_times.sh.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../engine/MessageCapture.h"
#include "ScriptTestSupport.h"
#include "engine/CTestSet.h"
#include "vuser/CResultRing.h"
#include "vuser/CSession.h"
#include "vuser/RequestFixture.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "platform/ascript/AbortProbe.h"
#include "tests/TimeBounds.h"

namespace {

using namespace scripttest;

// An endless script would run until the test's time-out; a stopped one ends
// after the grace, plus what a loaded machine adds.
constexpr uint32_t kStopsWithinMs =
    static_cast<uint32_t>(platform::kAbortGraceMs + timebounds::kSlackMs);
const char* const kEndless = "while (true) {}\n";
const char* const kThreeRequests =
    "for (var i = 0; i < 3; i++) dulp.Request('home');\ndulp.Logit('done');\n";

constexpr int kUsers = 100;
// The endless loop is the script's first line.
const char kStopped[] = "Script Error: (1,0): The script was stopped because the run was aborting.";

void NoProgress(void*, int32_t, int32_t) {}

// A test set of kUsers users that all run `script` from the [script]
// section, released at the end.
class EndlessRun {
 public:
  explicit EndlessRun(const std::string& general) {
    SetProgressReporter(nullptr, &NoProgress);
    set_ = CreateTestSet(0);
    const std::string text = "[general]\nclients=" + std::to_string(kUsers) +
                             "\nscriptfile=$inline.js\ndelaystart=0\n" + general +
                             "[script]\n" + kEndless + "[/script]\n";
    ok_ = ParseTest(set_, "endless.tst", text.c_str()) == 1;
  }
  ~EndlessRun() {
    CleanKX(set_);
    FreeTestSet(set_);
    SetProgressReporter(nullptr, nullptr);
  }
  bool ok() const { return ok_; }
  CTestSet* set() const { return set_; }

 private:
  CTestSet* set_ = nullptr;
  bool ok_ = false;
};

// Waits until every user's script has been entered (bounded).
bool WaitForScripts(TraceCapture& traces, int users) {
  int entered = 0;
  const std::string line = "CScriptedFrame::OnEnterScript\n";
  return timebounds::WaitUntil([&] {
    const std::string text = traces.Take();
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
      ++entered;
    }
    return entered >= users;
  });
}

int CountLines(const std::vector<std::string>& lines, const std::string& wanted) {
  int n = 0;
  for (const std::string& line : lines) n += line == wanted ? 1 : 0;
  return n;
}

TEST(ScriptRun, AnEndlessScriptEndsSoonAfterAbortRun) {
  EndlessRun run("");
  ASSERT_TRUE(run.ok());
  MessageCapture messages;
  TraceCapture traces;
  std::atomic<uint32_t> endTick{0};
  std::thread runner([&] {
    RunTest(run.set());
    endTick = platform::GetTickCount();
  });
  const bool started = WaitForScripts(traces, kUsers);
  const uint32_t abortTick = platform::GetTickCount();
  AbortRun(run.set());
  runner.join();
  ASSERT_TRUE(started);
  const uint32_t took = endTick - abortTick;
  EXPECT_GE(took, 2000u - 20u);  // the grace a script gets to end by itself
  EXPECT_LT(took, kStopsWithinMs);
  const std::vector<std::string> lines = messages.Take();
  EXPECT_EQ(CountLines(lines, kStopped), kUsers) << (lines.empty() ? "" : lines[0]);
  EXPECT_EQ(lines.size(), static_cast<size_t>(kUsers));
}

TEST(ScriptRun, AnEndlessScriptEndsSoonAfterMaxtime) {
  EndlessRun run("maxtime=1\n");
  ASSERT_TRUE(run.ok());
  MessageCapture messages;
  TraceCapture traces;
  std::atomic<bool> done{false};
  uint32_t endTick = 0;
  std::thread runner([&] {
    RunTest(run.set());
    endTick = platform::GetTickCount();
    done = true;
  });
  // The run loop raises the flag once maxtime has passed; note when. The
  // flag is read once a script runs, after RunTest has reset it; a flag
  // already up at the first look gives no exact moment to measure from.
  const bool started = WaitForScripts(traces, 1);
  bool sawTheChange = false;
  bool firstLook = true;
  uint32_t flagTick = 0;
  timebounds::WaitUntil([&] {
    if (platform::InterlockedLoad(&run.set()->abortFlag) != 0) {
      flagTick = platform::GetTickCount();
      sawTheChange = !firstLook;
    }
    firstLook = false;
    return done || flagTick != 0;
  });
  runner.join();
  ASSERT_TRUE(started);
  ASSERT_NE(flagTick, 0u);
  const uint32_t took = endTick - flagTick;
  if (sawTheChange) {
    EXPECT_GE(took, 2000u - 20u);
  }
  EXPECT_LT(took, kStopsWithinMs);
  // maxtime holds during the start too: on a loaded machine the users not
  // started by then never run. Every user that was started is stopped.
  const int32_t startedUsers = run.set()->startIndex + 1;
  EXPECT_GE(startedUsers, 1);
  const std::vector<std::string> lines = messages.Take();
  EXPECT_EQ(CountLines(lines, kStopped), startedUsers) << (lines.empty() ? "" : lines[0]);
  EXPECT_EQ(lines.size(), static_cast<size_t>(startedUsers));
}

// 100 users whose scripts request pages of the Python peer: every Request
// is one entry of its user's ring and one page done.
TEST(ScriptRun, HundredUsersRequestThroughTheirScripts) {
  requesttest::HttpPeer peer;
  ASSERT_TRUE(peer.Start({{"*", {requesttest::Reply({requesttest::Send(requesttest::Ok("ok"))})}}}));
  SetProgressReporter(nullptr, &NoProgress);
  CTestSet* set = CreateTestSet(0);
  const std::string text = "[general]\nclients=" + std::to_string(kUsers) +
                           "\nscriptfile=$inline.js\ndelaystart=0\nkeepalive=1\nserver=127.0.0.1\n"
                           "port=" + std::to_string(peer.port()) +
                           "\n[script]\n" + kThreeRequests + "[/script]\n[home]\n$uri=/home\n";
  ASSERT_EQ(ParseTest(set, "hundred.tst", text.c_str()), 1);
  MessageCapture messages;
  RunTest(set);
  const std::vector<std::string> lines = messages.Take();
  EXPECT_TRUE(lines.empty()) << lines.size() << " messages, the first: " << lines[0];
  EXPECT_EQ(set->pagesDone, 3 * kUsers);
  for (int u = 0; u < kUsers; ++u) {
    ASSERT_NE(set->sessions[u].results.resultRing, nullptr);
    EXPECT_EQ(set->sessions[u].results.resultRing->count, 3) << u;
  }
  CleanKX(set);
  FreeTestSet(set);
  SetProgressReporter(nullptr, nullptr);
}

// A script that its engine cannot compile, in each language, is followed
// by one more line of every user after its Script Error line; an error while
// the script runs is not.
TEST(ScriptRun, AScriptThatCannotBeCompiledSaysSo) {
  constexpr int kRunUsers = 2;
  const struct {
    const char* name;
    const char* script;
    bool compiles;
  } cases[] = {
      {"$inline.js", "var = ;\n", false},
      {"$inline.vbs", "If Then\n", false},
      {"$inline.pl", "my $a = ;\n", false},
      {"$inline.js", "noSuchFunction();\n", true},
      {"$inline.vbs", "NoSuchSub 1\n", true},
      {"$inline.pl", "die 'late';\n", true},
  };
  for (const auto& c : cases) {
    SetProgressReporter(nullptr, &NoProgress);
    CTestSet* set = CreateTestSet(0);
    const std::string text = "[general]\nclients=" + std::to_string(kRunUsers) +
                             "\ndelaystart=0\nscriptfile=" + c.name + "\n[script]\n" +
                             c.script + "[/script]\n";
    ASSERT_EQ(ParseTest(set, "compile.tst", text.c_str()), 1);
    MessageCapture messages;
    RunTest(set);
    const std::vector<std::string> lines = messages.Take();
    int errors = 0;
    for (const std::string& line : lines) errors += line.rfind("Script Error: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(errors, kRunUsers) << c.script;
    EXPECT_EQ(CountLines(lines, "the script cannot be parsed"), c.compiles ? 0 : kRunUsers)
        << c.script;
    EXPECT_EQ(lines.size(), static_cast<size_t>(c.compiles ? kRunUsers : 2 * kRunUsers))
        << c.script;
    CleanKX(set);
    FreeTestSet(set);
    SetProgressReporter(nullptr, nullptr);
  }
}

// Every engine names the line of an error as an editor numbers it, from 1,
// and only there: the description holds no line number of its own.
TEST(ScriptRun, AnErrorNamesItsLineOnceCountedFromOne) {
  const struct {
    const char* name;
    const char* script;
  } cases[] = {
      {"$inline.js", "var a = 1;\nvar b = 2;\nvar = ;\n"},
      {"$inline.js", "var a = 1;\nvar b = 2;\nnoSuchFunction();\n"},
      {"$inline.vbs", "Dim a\nDim b\nIf Then\n"},
      {"$inline.vbs", "Dim a\nDim b\nNoSuchSub 1\n"},
      {"$inline.pl", "my $a = 1;\nmy $b = 2;\nmy $c = ;\n"},
      {"$inline.pl", "my $a = 1;\nmy $b = 2;\ndie 'late';\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SetProgressReporter(nullptr, &NoProgress);
    CTestSet* set = CreateTestSet(0);
    const std::string text = std::string("[general]\nclients=1\nscriptfile=") + c.name +
                             "\n[script]\n" + c.script + "[/script]\n";
    ASSERT_EQ(ParseTest(set, "lines.tst", text.c_str()), 1);
    MessageCapture messages;
    RunTest(set);
    std::string error;
    for (const std::string& line : messages.Take()) {
      if (line.rfind("Script Error: ", 0) == 0) error = line;
    }
    EXPECT_EQ(error.rfind("Script Error: (3,", 0), 0u) << error;
    const size_t description = error.find("): ");
    ASSERT_NE(description, std::string::npos) << error;
    EXPECT_EQ(error.find("line", description), std::string::npos) << error;
    CleanKX(set);
    FreeTestSet(set);
    SetProgressReporter(nullptr, nullptr);
  }
}

// The progress the host hears: the latest report.
struct ProgressSeen {
  std::atomic<int32_t> latest{-100};
  std::atomic<int32_t> reports{0};
};

void RecordProgress(void* context, int32_t done, int32_t) {
  auto* seen = static_cast<ProgressSeen*>(context);
  seen->latest = done;
  ++seen->reports;
}

// Only a Request that succeeded is a page done: the progress and RunTest's
// answer count successes; a failed one is in its user's ring all the same.
// A run whose every request failed made no page.
TEST(ScriptRun, ProgressCountsTheRequestsThatSucceeded) {
  requesttest::HttpPeer peer;
  ASSERT_TRUE(peer.Start({{"*", {requesttest::Reply({requesttest::Send(requesttest::Ok("ok"))})}}}));
  const int closed = nettest::FreePort();
  constexpr int kRunUsers = 4;
  const struct {
    int homePort;
    int32_t answer;
    int32_t pagesDone;
  } cases[] = {{peer.port(), 1, kRunUsers}, {closed, 0, 0}};
  for (const auto& c : cases) {
    ProgressSeen seen;
    SetProgressReporter(&seen, &RecordProgress);
    CTestSet* set = CreateTestSet(0);
    const std::string text =
        "[general]\nclients=" + std::to_string(kRunUsers) +
        "\nscriptfile=$inline.js\ndelaystart=0\nserver=127.0.0.1\n[script]\n"
        "dulp.Request('home');\ndulp.Request('down');\ndulp.Request('down');\n[/script]\n"
        "[home]\n$uri=/home\n$port=" + std::to_string(c.homePort) +
        "\n[down]\n$uri=/down\n$port=" + std::to_string(closed) + "\n";
    ASSERT_EQ(ParseTest(set, "progress.tst", text.c_str()), 1);
    MessageCapture messages;
    EXPECT_EQ(RunTest(set), c.answer) << c.homePort;
    EXPECT_EQ(set->pagesDone, c.pagesDone) << c.homePort;
    EXPECT_GT(seen.reports.load(), 0);
    EXPECT_EQ(seen.latest.load(), c.pagesDone) << c.homePort;
    for (int u = 0; u < kRunUsers; ++u) {
      ASSERT_NE(set->sessions[u].results.resultRing, nullptr);
      EXPECT_EQ(set->sessions[u].results.resultRing->count, 3) << u;
    }
    CleanKX(set);
    FreeTestSet(set);
    SetProgressReporter(nullptr, nullptr);
  }
}

}  // namespace
