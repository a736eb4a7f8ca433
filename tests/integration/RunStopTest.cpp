// Runs that are told to stop, end: whole runs through the exports, as a host
// drives them, of 20 users against nginx and against a server that sends one
// byte a second, stopped by the maxtime limit and by AbortRun. Each engine's
// loop of dulp.Request ends, also when the script catches every error; a
// catastrophic regular expression ends with the stop; users blocked in a call
// nothing can interrupt are left behind, reported, and their memory is kept
// until they end; a script's children see the stop signals and end with it;
// maxtime ends a staggered start that would outlast it.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../engine/MessageCapture.h"
#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "platform/Atomic.h"
#include "run/CLeftBehindRuns.h"
#include "tests/TimeBounds.h"
#include "tests/integration/RealPeers.h"
#include "tests/net/NetPeer.h"
#include "vuser/CSession.h"

namespace {

using Clock = std::chrono::steady_clock;

// A stopped run must end within this; before the stop reached every call,
// these runs went on for 14 s to minutes, or never ended. Generous, for a
// loaded machine and the sanitizers: the goal (about 3 s) is a benchmark's.
constexpr int64_t kEndsWithinMs = 30000;
constexpr int kUsers = 20;
const char kStopText[] = "The script was stopped because the run was aborting.";

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int Count(const std::vector<std::string>& lines, const std::string& end) {
  int n = 0;
  for (const std::string& line : lines) n += EndsWith(line, end) ? 1 : 0;
  return n;
}

void NoProgress(void*, int32_t, int32_t) {}

int32_t DULP_CALL CollectReport(void* context, const char* text) {
  static_cast<std::string*>(context)->append(text);
  return 0;
}

// Waits (bounded) until done() holds.
template <typename Done>
bool WaitFor(Done done, int64_t ms = kEndsWithinMs) {
  const int64_t until = NowMs() + ms;
  while (!done()) {
    if (NowMs() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// One test set run on a thread of its own, as a host runs it.
class StoppedRun {
 public:
  StoppedRun(const std::string& general, const std::string& script) {
    SetProgressReporter(nullptr, &NoProgress);
    set_ = CreateTestSet(0);
    std::string text = "[general]\n" + general + "[home]\n$uri=/page.html\n";
    if (!script.empty()) text += "[script]\n" + script + "[/script]\n";
    ok_ = ParseTest(set_, "stop.tst", text.c_str()) == 1;
  }
  ~StoppedRun() {
    if (runner_.joinable()) runner_.join();
    if (set_ != nullptr) Release();
    SetProgressReporter(nullptr, nullptr);
  }
  bool ok() const { return ok_; }
  CTestSet* set() const { return set_; }

  void Start() {
    runner_ = std::thread([this] {
      RunTest(set_);
      endedAt_ = NowMs();
    });
  }
  // Waits until the run has ended; false when it did not within the bound.
  bool Join() {
    const bool ended = WaitFor([this] { return endedAt_.load() != 0; });
    if (ended) runner_.join();
    return ended;
  }
  int64_t endedAt() const { return endedAt_.load(); }
  int32_t requests() const { return platform::InterlockedLoad(&set_->requestsIssued); }
  std::string Report() {
    std::string report;
    RunSummary summary = {};
    SaveResults(set_, &report, &CollectReport, &summary);
    return report;
  }
  void Release() {
    CleanKX(set_);
    FreeTestSet(set_);
    set_ = nullptr;
  }

 private:
  CTestSet* set_ = nullptr;
  bool ok_ = false;
  std::thread runner_;
  std::atomic<int64_t> endedAt_{0};
};

enum class Stop { kMaxtime, kAbortRun };
enum class Server { kNginx, kOneBytePerSecond };

struct StopCase {
  const char* name;
  const char* scriptfile;  // "" runs the sequences
  const char* script;
  Stop stop;
  Server server;
  const char* stopLineStart;  // how each stop line begins; "" when any
};

// A case is shown by its name.
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

// The scripts: a loop of requests, the same catching every error, and a
// regular expression that would run for tens of seconds.
const char kJsLoop[] = "while (true) { dulp.Request('home'); }\n";
const char kJsCaught[] = "while (true) { try { dulp.Request('home'); } catch (e) {} }\n";
const char kJsRegex[] =
    "dulp.Request('home');\nvar s = '';\nfor (var i = 0; i < 40; i++) s += 'a';\n"
    "/^(a+)+$/.test(s + 'b');\n";
const char kPlLoop[] = "while (1) { $dulp->Request('home'); }\n";
const char kPlCaught[] = "while (1) { eval { $dulp->Request('home') }; }\n";
// Short waits, each of them far fewer operations than the loop's periodic
// stop check counts.
const char kPlShortWaits[] =
    "$dulp->Request('home');\nwhile (1) { select(undef, undef, undef, 0.1) }\n";
const char kVbsLoop[] = "Do\n  dulp.Request \"home\"\nLoop\n";
const char kVbsCaught[] = "On Error Resume Next\nDo\n  dulp.Request \"home\"\nLoop\n";

const StopCase kCases[] = {
    {"JsLoopMaxtime", "$inline.js", kJsLoop, Stop::kMaxtime, Server::kNginx, ""},
    {"JsLoopAbortRun", "$inline.js", kJsLoop, Stop::kAbortRun, Server::kNginx, ""},
    {"JsCaughtAbortRun", "$inline.js", kJsCaught, Stop::kAbortRun, Server::kNginx, ""},
    {"JsLoopSlowServerMaxtime", "$inline.js", kJsLoop, Stop::kMaxtime, Server::kOneBytePerSecond, ""},
    {"JsLoopSlowServerAbortRun", "$inline.js", kJsLoop, Stop::kAbortRun, Server::kOneBytePerSecond,
     ""},
    {"JsRegexAbortRun", "$inline.js", kJsRegex, Stop::kAbortRun, Server::kNginx,
     "Script Error: (4,0): "},
    {"PlLoopMaxtime", "$inline.pl", kPlLoop, Stop::kMaxtime, Server::kNginx, ""},
    {"PlLoopAbortRun", "$inline.pl", kPlLoop, Stop::kAbortRun, Server::kNginx, ""},
    {"PlCaughtAbortRun", "$inline.pl", kPlCaught, Stop::kAbortRun, Server::kNginx, ""},
    {"PlShortWaitsMaxtime", "$inline.pl", kPlShortWaits, Stop::kMaxtime, Server::kNginx,
     "Script Error: (2,0): "},
    {"PlLoopSlowServerAbortRun", "$inline.pl", kPlLoop, Stop::kAbortRun, Server::kOneBytePerSecond,
     ""},
    {"VbsLoopMaxtime", "$inline.vbs", kVbsLoop, Stop::kMaxtime, Server::kNginx, ""},
    {"VbsLoopAbortRun", "$inline.vbs", kVbsLoop, Stop::kAbortRun, Server::kNginx, ""},
    {"VbsCaughtAbortRun", "$inline.vbs", kVbsCaught, Stop::kAbortRun, Server::kNginx, ""},
    {"VbsLoopSlowServerAbortRun", "$inline.vbs", kVbsLoop, Stop::kAbortRun,
     Server::kOneBytePerSecond, ""},
    {"SequencesSlowServerMaxtime", "", "", Stop::kMaxtime, Server::kOneBytePerSecond, ""},
    {"SequencesSlowServerAbortRun", "", "", Stop::kAbortRun, Server::kOneBytePerSecond, ""},
};

// A server that answers every request with one byte a second.
std::string OneBytePerSecond() {
  std::string bytes = "HTTP/1.1 200 OK\\r\\nContent-Length: 100\\r\\n\\r\\n" + std::string(100, 'x');
  std::string pieces;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t n = bytes[i] == '\\' ? 2 : 1;  // an escape stays one piece
    pieces += (pieces.empty() ? "\"" : ", \"") + bytes.substr(i, n) + "\"";
    i += n - 1;
  }
  return "{\"connections\": [[{\"recvuntil\": \"\\r\\n\\r\\n\"}, {\"sendsplit\": [" + pieces +
         "], \"gap\": 1000}]]}";
}

class RunStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(RunStopTest, TheRunEndsWithItsReport) {
  const StopCase& c = GetParam();
  realpeers::Nginx nginx;
  nettest::PythonPeer slow;
  int port = 0;
  if (c.server == Server::kNginx) {
    ASSERT_TRUE(nginx.Start()) << nginx.error();
    port = nginx.plain();
  } else {
    ASSERT_TRUE(slow.Start("tcp", OneBytePerSecond(), 300));
    port = slow.port();
  }
  // Every user's thread is started before any begins: a stop finds them all.
  std::string general = "server=127.0.0.1\nport=" + std::to_string(port) + "\nclients=" +
                        std::to_string(kUsers) + "\nrequests=100000\ndelaystart=0\n";
  if (c.scriptfile[0] != '\0') general += "scriptfile=" + std::string(c.scriptfile) + "\n";
  if (c.stop == Stop::kMaxtime) general += "maxtime=1\n";
  StoppedRun run(general, c.script);
  ASSERT_TRUE(run.ok());
  MessageCapture messages;
  run.Start();

  // The moment of the stop: AbortRun once every user is inside its requests,
  // or when the run loop raises the flag at the limit. The limit may come
  // before a slow build has started every script: those users meet the stop
  // in their first calls.
  WaitFor([&] { return run.requests() >= kUsers || run.endedAt() != 0; });
  if (c.stop == Stop::kAbortRun) {
    ASSERT_GE(run.requests(), kUsers) << "ended: " << run.endedAt();
  }
  int64_t stoppedAt = 0;
  int32_t requestsAtStop = 0;
  if (c.stop == Stop::kAbortRun) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stoppedAt = NowMs();
    AbortRun(run.set());
    requestsAtStop = run.requests();
  } else {
    // A run that ends at once clears the flag again: its end is then the moment.
    ASSERT_TRUE(WaitFor([&] {
      return platform::InterlockedLoad(&run.set()->abortFlag) != 0 || run.endedAt() != 0;
    }));
    stoppedAt = NowMs();
  }
  ASSERT_TRUE(run.Join()) << "the run did not end";
  const int64_t took = run.endedAt() - stoppedAt;
  std::printf("[ figure ] %s: ended %lld ms after the stop\n", c.name,
              static_cast<long long>(took));
  EXPECT_LT(took, kEndsWithinMs);
  if (c.stop == Stop::kAbortRun) {
    // No request is made after the stop: only those already under way.
    EXPECT_LE(run.requests() - requestsAtStop, kUsers);
  }
  const std::vector<std::string> lines = messages.Take();
  const int stopped = Count(lines, kStopText);
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  // maxtime holds during the start too: on a loaded machine the users not
  // started by then never run. Every user that was started is stopped.
  const int32_t startedUsers = run.set()->startIndex + 1;
  EXPECT_EQ(stopped, c.scriptfile[0] != '\0' ? startedUsers : 0) << all;
  if (c.stop == Stop::kAbortRun) {
    EXPECT_EQ(startedUsers, kUsers);
  }
  EXPECT_EQ(Count(lines, " did not stop"), 0);
  for (const std::string& line : lines) {
    if (EndsWith(line, kStopText)) {
      EXPECT_EQ(line.rfind(c.stopLineStart, 0), 0u) << line;
    }
  }
  // A script run's report lists each user's requests; a walk's, the pages.
  const char* heading = c.scriptfile[0] != '\0' ? "--- Client 0 ---" : "--- Basic statistics ---";
  EXPECT_NE(run.Report().find(heading), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunStopTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.name);
                         });

// The settings of a Perl script's run of `users` users against the port.
std::string PerlRun(int port, int users) {
  return "server=127.0.0.1\nport=" + std::to_string(port) + "\nclients=" + std::to_string(users) +
         "\ndelaystart=0\nscriptfile=$inline.pl\n";
}

// Stops the started run with AbortRun and checks that it ends within the
// bound.
void AbortAndJoin(StoppedRun& run) {
  const int64_t stoppedAt = NowMs();
  AbortRun(run.set());
  ASSERT_TRUE(run.Join());
  EXPECT_LT(run.endedAt() - stoppedAt, kEndsWithinMs);
}

// Starts the run, stops it once every user has made its first request, and
// checks that it ends within the bound.
void RunAndAbortAfterTheFirstRequests(StoppedRun& run, int users) {
  run.Start();
  ASSERT_TRUE(WaitFor([&] { return run.requests() >= users; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  AbortAndJoin(run);
}

// A named pipe opened for reading and writing at once, closed at the end
// of the scope unless closed before.
class HeldPipe {
 public:
  explicit HeldPipe(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~HeldPipe() { Close(); }
  HeldPipe(const HeldPipe&) = delete;
  HeldPipe& operator=(const HeldPipe&) = delete;
  bool ok() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Users blocked in a call that nothing interrupts do not hold the run: it
// ends a few seconds after the grace, with one line for each of them. Their
// test set and run data outlive the host's releases until they have ended,
// and what they do then (they are stopped at once) touches nothing freed.
TEST(RunStop, UsersThatDoNotStopAreLeftBehindAndKeptUntilTheyEnd) {
  realpeers::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  constexpr int kBlocked = 2;
  // The users read a pipe that the test holds open: they are blocked until
  // the test closes it, however long the run loop takes to give up on them.
  nettest::TempDir dir;
  const std::string pipe = dir.File("hold");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Read and write at once: the open does not wait for the other end, and the
  // readers see the end of the pipe only when the test closes it.
  HeldPipe holder(pipe);
  ASSERT_TRUE(holder.ok());
  const std::string script = "$dulp->Request('home');\nopen(my $hold, '<', '" + pipe +
                             "') or die;\nmy $line = <$hold>;\n$dulp->Request('home');\n";
  StoppedRun run(PerlRun(nginx.plain(), kBlocked), script);
  ASSERT_TRUE(run.ok());
  MessageCapture messages;
  RunAndAbortAfterTheFirstRequests(run, kBlocked);
  std::vector<std::string> lines = messages.Take();
  EXPECT_EQ(Count(lines, "user 1 did not stop"), 1);
  EXPECT_EQ(Count(lines, "user 2 did not stop"), 1);
  EXPECT_NE(run.Report().find("--- Client 0 ---"), std::string::npos);
  run.Release();  // the host lets go at once
  EXPECT_EQ(CLeftBehindRuns::Instance().Count(), 1u);
  // Only now are the users let go: they wake, stop at their next call, and
  // then the sweep frees all.
  holder.Close();
  EXPECT_TRUE(WaitFor([] {
    CLeftBehindRuns::Instance().Sweep();
    return CLeftBehindRuns::Instance().Count() == 0;
  }));
  lines = messages.Take();
  EXPECT_EQ(Count(lines, kStopText), kBlocked);
}

// maxtime holds while the users are being started: 20 users an hour apart
// and a limit of 1 s end after the first user's start, in the sequences and
// in a script. The users never started make no request; the report lists
// every user all the same.
TEST(RunStop, MaxtimeEndsAStaggeredStartThatWouldLastHours) {
  realpeers::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  struct Case {
    const char* what;
    const char* scriptfile;
    const char* script;
    const char* lastUser;  // what the report shows of the last user
  } cases[] = {
      {"sequences", "", "", "--- Basic statistics ---"},
      {"JScript", "$inline.js", kJsLoop, "--- Client 19 ---"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string general = "server=127.0.0.1\nport=" + std::to_string(nginx.plain()) +
                          "\nclients=" + std::to_string(kUsers) +
                          "\nrequests=100000\ndelaystart=3600000\nmaxtime=1\n";
    if (c.scriptfile[0] != '\0') general += "scriptfile=" + std::string(c.scriptfile) + "\n";
    StoppedRun run(general, c.script);
    ASSERT_TRUE(run.ok());
    MessageCapture messages;
    const int64_t startedAt = timebounds::NowMs();
    run.Start();
    ASSERT_TRUE(run.Join()) << "the run did not end";
    // The limit passes after 2 s; the loaded machine's slack on top of it.
    EXPECT_LT(run.endedAt() - startedAt, 2000 + timebounds::kSlackMs);
    const std::vector<std::string> lines = messages.Take();
    EXPECT_EQ(Count(lines, " did not stop"), 0);
    EXPECT_EQ(Count(lines, kStopText), c.scriptfile[0] != '\0' ? 1 : 0);
    for (int u = 1; u < kUsers; ++u) EXPECT_EQ(run.set()->sessions[u].pagesMade, 0) << u;
    EXPECT_GT(run.set()->sessions[0].pagesMade, 0);
    EXPECT_NE(run.Report().find(c.lastUser), std::string::npos);
  }
}

// What a child process of the script learnt: the blocked-signal mask it
// started with, and its process id.
struct ChildRecord {
  uint64_t blocked = ~0ull;
  int pid = 0;
};

ChildRecord ReadChildRecord(const std::string& path) {
  ChildRecord record;
  const std::string text = nettest::ReadFile(path);
  const size_t at = text.find("SigBlk:");
  if (at != std::string::npos) record.blocked = std::strtoull(text.c_str() + at + 7, nullptr, 16);
  const size_t pid = text.find("pid ");
  if (pid != std::string::npos) record.pid = std::atoi(text.c_str() + pid + 4);
  return record;
}

// SIGINT and SIGTERM blocked on the calling thread while it lives, as a host
// that takes them on a thread of its own blocks them in all others.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

// A host that takes SIGINT and SIGTERM on a thread of its own blocks them
// in all others, the users' threads included. A script's children still get
// them unblocked, as a shell's do; the stop ends them and the script with
// them: `system` and backticks that would wait for an hour.
TEST(RunStop, AScriptsChildrenGetTheStopSignalsAndEndWithTheStop) {
  realpeers::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  nettest::TempDir dir;
  // Each child writes its mask and its id into a file named by its argument,
  // then waits an hour. bash keeps the mask it was given (Debian's sh clears
  // it), and a command line without shell syntax runs it directly.
  dir.Write("child.sh", "#!/bin/bash\ngrep SigBlk /proc/self/status > " + dir.path() +
                            "/$1\necho pid $$ >> " + dir.path() + "/$1\nexec sleep 3600\n");
  const std::string helper = dir.File("child.sh");
  ASSERT_EQ(chmod(helper.c_str(), 0755), 0);
  const std::string child = "my $child = '" + helper + "';\n";
  struct Case {
    const char* what;
    const char* call;
  } cases[] = {
      {"system", "system($child, 'system' . $n);"},
      {"backticks", "my $out = readpipe($child . ' backticks' . $n);"},
  };
  SignalsBlocked blocked;  // the run's threads start from this mask
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string script = "my $n = $dulp->GetOpt('clid');\n" + child +
                               "$dulp->Request('home');\n" + c.call + "\n$dulp->Request('home');\n";
    StoppedRun run(PerlRun(nginx.plain(), 2), script);
    ASSERT_TRUE(run.ok());
    MessageCapture messages;
    const auto recordOf = [&](int user) {
      return ReadChildRecord(dir.File(std::string(c.what) + std::to_string(user)));
    };
    // The stop comes once both children have written their whole record,
    // its last line the pid: a loaded machine may take long to start them.
    run.Start();
    ASSERT_TRUE(timebounds::WaitUntil([&] { return recordOf(0).pid > 0 && recordOf(1).pid > 0; }));
    AbortAndJoin(run);
    const std::vector<std::string> lines = messages.Take();
    EXPECT_EQ(Count(lines, " did not stop"), 0);
    for (int user = 0; user < 2; ++user) {
      const ChildRecord record = recordOf(user);
      ASSERT_NE(record.blocked, ~0ull) << user;
      EXPECT_EQ(record.blocked & ((1u << (SIGINT - 1)) | (1u << (SIGTERM - 1))), 0u) << user;
      ASSERT_GT(record.pid, 0) << user;
      EXPECT_NE(kill(record.pid, 0), 0) << "the child " << record.pid << " still runs";
    }
  }
}

// The processes whose command line is exactly `sleep seconds`.
std::vector<int> SleepsOf(const std::string& seconds) {
  const std::string wanted = std::string("sleep") + '\0' + seconds + '\0';
  std::vector<int> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string line = nettest::ReadFile(std::string("/proc/") + entry->d_name + "/cmdline");
    if (line == wanted) found.push_back(std::atoi(entry->d_name));
  }
  closedir(proc);
  return found;
}

// Ends what a failed case left, so that no test leaves a process behind.
void KillSleeps(const std::string& seconds) {
  for (int pid : SleepsOf(seconds)) kill(pid, SIGKILL);
}

// Every process a script starts ends with its user: stopped in a `system`
// whose shell left a command that ignores SIGTERM, or after it started
// commands in the background (system, backticks) or a piped open it never
// closed; and when the script ends by itself with a command in the
// background.
TEST(RunStop, NoProcessOfAScriptOutlivesItsUser) {
  realpeers::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  struct Case {
    const char* name;
    const char* call;  // SECONDS stands for the sleep's own seconds
    bool stopped;      // the run is stopped; else the script ends by itself
  } cases[] = {
      {"TermProof", "system(q{sh -c \"trap '' TERM; sleep SECONDS\"; true});", true},
      {"Background", "system('sleep SECONDS &');", true},
      {"BackticksBackground", "my $out = `sleep SECONDS >/dev/null 2>&1 &`;", true},
      {"PipeOpen", "open(my $pipe, 'sleep SECONDS |') or die;", true},
      {"BackgroundScriptEnds", "system('sleep SECONDS &');", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seconds that no other process sleeps: this test's process and case.
    const std::string seconds = std::to_string(3620 + n++) + "." + std::to_string(getpid());
    std::string call = c.call;
    call.replace(call.find("SECONDS"), 7, seconds);
    std::string script = "$dulp->Request('home');\n" + call + "\n";
    if (c.stopped) script += "while (1) { $dulp->Request('home') }\n";
    StoppedRun run(PerlRun(nginx.plain(), 2), script);
    ASSERT_TRUE(run.ok());
    MessageCapture messages;
    if (c.stopped) {
      RunAndAbortAfterTheFirstRequests(run, 2);
    } else {
      run.Start();
      ASSERT_TRUE(run.Join());
    }
    const std::vector<std::string> lines = messages.Take();
    EXPECT_EQ(Count(lines, " did not stop"), 0);
    EXPECT_TRUE(WaitFor([&] { return SleepsOf(seconds).empty(); }))
        << SleepsOf(seconds).size() << " left";
    KillSleeps(seconds);
  }
}

}  // namespace
