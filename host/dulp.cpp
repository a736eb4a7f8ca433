// dulp: the command-line host of the load-testing engine.
//
// It drives libdulpcore through its public header only, as any third-party
// host would: read the test file, hand the arguments and the text to the
// engine, run it with a live progress line on stderr, print the summary
// report on stdout and let the engine write the results file.
//
// Exit codes: 0 a run whose every page succeeded, 1 a run in which a page
// failed, a script reported an error, none was made, that was aborted,
// whose users did not all stop, or whose report, a user's log or results
// file could not be written whole,
// 2 a usage error, an unreadable test file, a test the engine could not
// parse, a script that cannot start or an output folder that cannot be
// written. A CI gates on them.
//
// Before the run it names what would change the test silently: command-line
// variables that no "$gvar(" reads, and a script that could not start; and
// it pins the output folders to absolute paths.
#include "include/dulpcore.h"
#include "host/Descendants.h"
#include "host/PrivateOutput.h"
#include "host/ReportOutput.h"
#include "host/ScriptErrorTally.h"
#include "host/TestOutline.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintUsage(FILE* out) {
  std::fputs(
      "Usage: dulp [--set KEY=VALUE]... TESTFILE [-NAME=VALUE]...\n"
      "       dulp --help | --version\n"
      "\n"
      "Runs the load test in TESTFILE and prints its summary report on stdout.\n"
      "Progress and engine messages go to stderr.\n"
      "\n"
      "  --set KEY=VALUE  set an option as a [general] line after the test text\n"
      "                   would: for the run and for every page that does not set\n"
      "                   its own (repeatable)\n"
      "  -NAME=VALUE      defines the variable read by $gvar(NAME) in the test\n"
      "                   text; any other argument after TESTFILE is refused\n"
      "  --help           show this text\n"
      "  --version        show the engine's version\n"
      "\n"
      "The results file is written when the test sets reportdir. reportdir, and\n"
      "logdir when log is on, must name folders that exist and can be written;\n"
      "a relative one is taken from the folder dulp starts in. Before a run whose\n"
      "timings take more than 256 MiB, their size is shown (nodetails=1 keeps\n"
      "them small). After the report one line on stderr counts the pages run\n"
      "(also those whose request never went out, which the report's \"Total pages\n"
      "made\" leaves out) and the failed ones; the first failure of each kind is\n"
      "shown as it happens, and each distinct script error once, with the number\n"
      "of users it stopped. A report, a user's log or a results file that cannot\n"
      "be written whole is named; a cut results file is removed (with\n"
      "appendresult=1, cut back to what it held).\n"
      "Ctrl-C, SIGTERM, SIGHUP and SIGQUIT (Ctrl-\\) stop the run and print what\n"
      "was measured; a second one writes what exists of the report and quits at\n"
      "once with exit status 128 + the signal's number (130 for Ctrl-C, 131 for\n"
      "Ctrl-\\).\n"
      "\n"
      "Exit status: 0 every page succeeded; 1 a page failed, a script failed, no\n"
      "page was made, the run was stopped, a user did not stop, or the report, a\n"
      "user's log or the results file could not be written whole; 2 the command\n"
      "line is wrong, the test or its script cannot be read or parsed, or\n"
      "reportdir or logdir is no folder that can be written.\n"
      "The user's guide to the test language is docs/guide.md.\n",
      out);
}

// Everything the callbacks share. Engine messages come from the virtual-user
// threads concurrently, progress from the host's thread: one lock orders
// their output on stderr.
struct Console {
  std::mutex lock;
  bool interactive = false;   // stderr is a terminal: redraw one line in place
  bool progressShown = false; // a progress line is on screen and unfinished
  bool running = false;       // inside RunTest: engine messages get "dulp: "
  int messages = 0;           // engine messages received so far
  int usersLeftBehind = 0;    // "user N did not stop" lines of the run
  int logsLost = 0;           // users' logs that are not whole
  ScriptErrorTally scriptErrors;  // the run's script errors, shown after it
  std::chrono::steady_clock::time_point runStart;

  // Ends a progress line drawn in place, so the next text starts clean.
  void EndProgressLine() {
    if (progressShown) {
      std::fputc('\n', stderr);
      progressShown = false;
    }
  }
};

Console g_console;

// Where an engine line about one user goes on after "user N", or nullptr
// for a line of another kind.
const char* AfterUserNumber(const char* text) {
  static constexpr char kPrefix[] = "user ";
  if (std::strncmp(text, kPrefix, sizeof kPrefix - 1) != 0) return nullptr;
  const char* after = text + sizeof kPrefix - 1;
  if (*after < '0' || *after > '9') return nullptr;
  while (*after >= '0' && *after <= '9') ++after;
  return after;
}

// The engine's line for a user whose thread had not ended when the run
// stopped waiting for it: "user N did not stop".
bool IsLeftBehindLine(const char* text) {
  const char* after = AfterUserNumber(text);
  return after != nullptr && std::strcmp(after, " did not stop") == 0;
}

// The engine's line for a user's log that a failed create, write or close
// left incomplete: "user N: the log FILE could not be ...".
bool IsLostLogLine(const char* text) {
  static constexpr char kRest[] = ": the log ";
  const char* after = AfterUserNumber(text);
  return after != nullptr && std::strncmp(after, kRest, sizeof kRest - 1) == 0;
}

int32_t DULP_CALL OnMessage(void* context, const char* text) {
  Console* console = static_cast<Console*>(context);
  std::lock_guard<std::mutex> guard(console->lock);
  ++console->messages;
  if (console->running && IsLeftBehindLine(text)) ++console->usersLeftBehind;
  if (console->running && IsLostLogLine(text)) ++console->logsLost;
  // Every user of a failing script sends the same error: it is shown once,
  // after the run, with the number of users.
  if (console->running && ScriptErrorTally::IsScriptError(text)) {
    console->scriptErrors.Add(text, std::this_thread::get_id());
    return 0;
  }
  console->EndProgressLine();
  // The engine strips trailing line feeds; a line of its own is ours to end.
  // A parse message names its file and line itself; run messages say who
  // speaks.
  int written = std::fprintf(stderr, "%s%s\n", console->running ? "dulp: " : "", text);
  std::fflush(stderr);
  return written;
}

void DULP_CALL OnProgress(void* context, int32_t done, int32_t total) {
  Console* console = static_cast<Console*>(context);
  std::lock_guard<std::mutex> guard(console->lock);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                 console->runStart).count();
  double rate = seconds > 0.0 ? done / seconds : 0.0;
  char line[160];
  if (done < 0) {
    // Users are still being started, delaystart apart.
    std::snprintf(line, sizeof line, "Progress: starting users %d/%d", -done, total);
  } else if (total < -1) {
    // A run bounded by maxtime reports its seconds against the limit.
    std::snprintf(line, sizeof line, "Progress: %d/%d s", done, -(total + 1));
  } else if (total >= 0) {
    int32_t shown = done < total ? done : total;
    double percent = total > 0 ? 100.0 * shown / total : 100.0;
    std::snprintf(line, sizeof line, "Progress: %d/%d pages (%.1f%%), %.1f pages/s", shown,
                  total, percent, rate);
  } else {
    std::snprintf(line, sizeof line, "Progress: %d pages, %.1f pages/s", done, rate);
  }
  if (console->interactive) {
    // Carriage return and erase-to-end-of-line redraw the line in place.
    std::fprintf(stderr, "\r%s\033[K", line);
    console->progressShown = true;
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
  std::fflush(stderr);
}

// A line of dulp's own on stderr, kept apart from a progress line.
void Say(const char* text) {
  std::lock_guard<std::mutex> guard(g_console.lock);
  g_console.EndProgressLine();
  std::fprintf(stderr, "dulp: %s\n", text);
  std::fflush(stderr);
}

// The run's report; process-wide, since the signal thread writes it on a quit.
ReportOutput g_report;

bool ReadWholeFile(const char* path, std::string* text) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, got);
  bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

// Ctrl-C, SIGTERM, SIGHUP (a closed terminal, a dropped ssh session) and
// SIGQUIT (Ctrl-\) are taken by a thread of their own through sigwait, so
// that AbortRun runs in ordinary thread context rather than in a signal
// handler. The first signal aborts the run; a second one ends the process,
// after it has ended the scripts' processes and written what exists of the
// report. SIGQUIT dumps no core: the scripts' children must end too.
class AbortWatcher {
 public:
  // Blocks the four signals in the calling thread (and so in every thread
  // it starts later, the engine's included) and starts the watcher. The
  // engine unblocks them again in the scripts' child processes.
  void Start(CTestSet* set) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGHUP);
    sigaddset(&signals_, SIGQUIT);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    set_.store(set);
    std::thread([this] { Watch(); }).detach();
  }

  // Called once the run is over: later signals no longer touch the test set.
  void Stop() {
    std::lock_guard<std::mutex> guard(lock_);
    set_.store(nullptr);
  }

  bool Aborted() const { return aborted_.load(); }

 private:
  void Watch() {
    for (int count = 0;; ++count) {
      int signal = 0;
      if (sigwait(&signals_, &signal) != 0) return;
      std::lock_guard<std::mutex> guard(lock_);
      CTestSet* set = set_.load();
      if (set == nullptr || count > 0) {
        EndDescendants();
        g_report.WriteOnQuit();
        _exit(128 + signal);
      }
      aborted_.store(true);
      Say("stopping the run (press Ctrl-C again to quit at once)...");
      AbortRun(set);
    }
  }

  sigset_t signals_;
  std::mutex lock_;
  std::atomic<CTestSet*> set_{nullptr};
  std::atomic<bool> aborted_{false};
};

// Process-wide, since its detached thread outlives any one call.
AbortWatcher g_watcher;

struct Arguments {
  std::vector<const char*> settings;  // KEY=VALUE texts of --set
  const char* testFile = nullptr;
  std::vector<char*> engineArgs;      // argv[0] and the variables after TESTFILE
  // The -NAME=VALUE arguments as given: the engine splits its own at the '='.
  std::vector<std::string> variableArgs;
};

bool IsHostOption(const char* arg) {
  return std::strcmp(arg, "--set") == 0 || std::strcmp(arg, "--help") == 0 ||
         std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--version") == 0;
}

// A -NAME=VALUE (or /NAME=VALUE) argument: a variable for the engine.
bool IsVariableArgument(const char* arg) {
  return (arg[0] == '-' || arg[0] == '/') && std::strchr(arg, '=') != nullptr;
}

// Why dulp refuses arg, an argument after the test file that is no
// variable and begins with neither '-' nor '/': the engine would take it for
// the test's name without a word, so "port=8080" or a second test file
// would change nothing.
std::string StrayArgument(const char* arg) {
  const char* eq = std::strchr(arg, '=');
  if (eq != nullptr && eq != arg) {
    return std::string(arg) + ": a variable is given as -" + arg + ", an option as --set " + arg +
           " before the test file";
  }
  return std::string("'") + arg +
         "': dulp runs one test file; the arguments after it are -NAME=VALUE";
}

// What is wrong with argv[i], an argument after the test file that is no
// variable: one of dulp's options, which go before the test file, a
// variable without its '=', or an argument of no kind. Every one is refused:
// the engine would drop it or take it for the test's name, without saying
// why.
std::string MisplacedArgument(int argc, char** argv, int i, const char* testFile) {
  const char* arg = argv[i];
  if (arg[0] != '-' && arg[0] != '/') return StrayArgument(arg);
  // "/tmp/other.tst": a second test file, no variable.
  if (arg[0] == '/' && std::strchr(arg + 1, '/') != nullptr) return StrayArgument(arg);
  const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
  if (IsHostOption(arg)) {
    std::string example = std::string("dulp ") + arg;
    if (std::strcmp(arg, "--set") == 0) {
      example += next != nullptr && std::strchr(next, '=') != nullptr ? std::string(" ") + next
                                                                       : std::string(" KEY=VALUE");
    }
    return std::string(arg) + " must come before the test file: " + example + " " + testFile;
  }
  // "-port 8080": the next argument is the value meant, unless it is an
  // option or a variable of its own.
  const bool nextIsValue = next != nullptr && next[0] != '-' && !IsVariableArgument(next);
  if (nextIsValue) {
    return std::string(arg) + " " + next + ": a variable is given as " + arg + "=" + next;
  }
  return std::string(arg) + ": a variable is given as " + arg + "=VALUE";
}

// What argument arg, a word of one dash before the test file, is: a variable
// given too early, one of dulp's options with a dash missing, or an option
// dulp does not have. The engine would take it for the test file, and then
// refuse the real one as a stray argument.
std::string SingleDashWord(const char* arg) {
  if (IsVariableArgument(arg)) {
    return std::string(arg) + ": a variable goes after the test file: dulp TESTFILE " + arg;
  }
  const std::string doubled = std::string("-") + arg;
  if (IsHostOption(doubled.c_str())) {
    return "unknown option " + std::string(arg) + ": did you mean " + doubled + "?";
  }
  return "unknown option " + std::string(arg) +
         ": dulp's options are --set, --help and --version; -NAME=VALUE goes after the test file";
}

// Returns -1 when the command line is complete, else the exit code to leave with.
int ParseArguments(int argc, char** argv, Arguments* args) {
  args->engineArgs.push_back(argv[0]);
  int i = 1;
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      PrintUsage(stdout);
      return kExitOk;
    }
    if (std::strcmp(arg, "--version") == 0) {
      char version[64] = {0};
      GetCoreVersion(version);
      std::printf("dulp, engine %s\n", version);
      return kExitOk;
    }
    if (std::strcmp(arg, "--set") == 0) {
      if (i + 1 >= argc || std::strchr(argv[i + 1], '=') == nullptr) {
        std::fprintf(stderr, "dulp: --set needs KEY=VALUE\n");
        return kExitUsage;
      }
      args->settings.push_back(argv[++i]);
      continue;
    }
    if (std::strncmp(arg, "--", 2) == 0) {
      std::fprintf(stderr, "dulp: unknown option %s\n", arg);
      PrintUsage(stderr);
      return kExitUsage;
    }
    if (arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr, "dulp: %s\n", SingleDashWord(arg).c_str());
      return kExitUsage;
    }
    break;
  }
  if (i >= argc) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  args->testFile = argv[i];
  for (++i; i < argc; ++i) {
    if (!IsVariableArgument(argv[i])) {
      // "-port 8080" names the next argument too: one line says it all.
      std::fprintf(stderr, "dulp: %s\n", MisplacedArgument(argc, argv, i, args->testFile).c_str());
      return kExitUsage;
    }
    args->engineArgs.push_back(argv[i]);
    args->variableArgs.push_back(argv[i]);
  }
  args->engineArgs.push_back(nullptr);
  return -1;
}

// What the run's pages came to, by error class.
struct PageTally {
  int64_t pages = 0;  // pages that ran, failed ones included
  int64_t net = 0;
  int64_t http = 0;
  int64_t fail = 0;
  int64_t timeout = 0;
  int64_t other = 0;  // a negative result of no known class: failed all the same
  // Pages a stop at once cut, which count nowhere above, and the longest
  // wait among them in milliseconds.
  int64_t cut = 0;
  int64_t longestCutMs = 0;
  // Requests sent again after the server closed a kept connection: no page
  // failed for them, but the server's closes show.
  int64_t sentAgain = 0;

  int64_t Failed() const { return net + http + fail + timeout + other; }
  void Add(const PageTally& more) {
    pages += more.pages;
    net += more.net;
    http += more.http;
    fail += more.fail;
    timeout += more.timeout;
    other += more.other;
  }
  void Count(PageResult result) {
    if (result == PAGE_RESULT_NOT_RUN) return;
    ++pages;
    if (result >= 0) return;
    switch (result) {
      case PAGE_RESULT_NETWORK_ERROR: ++net; break;
      case PAGE_RESULT_HTTP_ERROR: ++http; break;
      case PAGE_RESULT_CONTENT_FAILED: ++fail; break;
      case PAGE_RESULT_TIMEOUT: ++timeout; break;
      default: ++other; break;
    }
  }
};

// The report's sections the tally reads.
constexpr char kStatisticsSection[] = "\n--- Basic statistics ---\n";
constexpr char kErrorsSection[] = "\n--- Errors report ---\n";
constexpr char kOutsideSection[] = "\n--- Pages outside the test sequence ---\n";
constexpr char kCutSection[] = "\n--- Pages cut by the stop ---\n";

// The count after "label" on a line of the report's section (up to the
// next section), 0 when the report has no such section or line.
int64_t ReportedCount(const std::string& report, const char* section, const std::string& label) {
  const size_t start = report.find(section);
  if (start == std::string::npos) return 0;
  const size_t end = report.find("\n--- ", start + 1);
  const size_t at = report.find("\n" + label, start);
  if (at == std::string::npos || at > end) return 0;
  return std::strtoll(report.c_str() + at + 1 + label.size(), nullptr, 10);
}

// The report's count of requests sent again (0 when it has no such section).
int64_t ReportedSentAgain(const std::string& report) {
  return ReportedCount(report, "\n--- Requests sent again ---\n",
                       "Sent again after the server closed a kept connection:\t");
}

// The failures of a report's section by class.
PageTally ReportedFailures(const std::string& report, const char* section) {
  PageTally tally;
  tally.net = ReportedCount(report, section, "Net: ");
  tally.http = ReportedCount(report, section, "HTTP: ");
  tally.fail = ReportedCount(report, section, "Fail: ");
  tally.timeout = ReportedCount(report, section, "Timeout: ");
  return tally;
}

// The pages that no results table holds (the initial and final sequences,
// script requests without result rings): the report counts them apart.
PageTally OutsideTally(const std::string& report) {
  PageTally tally = ReportedFailures(report, kOutsideSection);
  tally.pages = ReportedCount(report, kOutsideSection, "Pages made:\t");
  return tally;
}

// Counts every page result of the run through the exports: by layout the
// timings rows or the script results; with aggregates, whose page
// statistics halve their counts together with their sums, the report's
// count of the test sequence's pages run and the classes of its errors
// section, which holds the pages outside the tables too. Then the pages
// outside the tables, from the report.
PageTally TallyRun(CTestSet* set, const std::string& report) {
  PageTally tally;
  TestInfo info = {};
  if (GetInfo(set, &info) == 0) return tally;
  tally.cut = ReportedCount(report, kCutSection, "Pages cut:\t");
  tally.longestCutMs = ReportedCount(report, kCutSection, "Longest wait (ms):\t");
  tally.sentAgain = ReportedSentAgain(report);
  const PageTally outside = OutsideTally(report);
  tally.Add(outside);
  if (info.nodetails != 0) {
    // A script run keeps no page statistics and its report no such count:
    // its requests are all outside.
    PageTally sequence = ReportedFailures(report, kErrorsSection);
    sequence.net -= outside.net;
    sequence.http -= outside.http;
    sequence.fail -= outside.fail;
    sequence.timeout -= outside.timeout;
    sequence.pages = ReportedCount(report, kStatisticsSection, "Pages run:\t");
    tally.Add(sequence);
    return tally;
  }
  for (int32_t user = 0; user < info.clients; ++user) {
    void* results = GetResults(set, user);
    // Timings are made for every user or for none: without the first
    // user's, no run took place (a failed preparation), and asking for each
    // of up to 2^31 users would only take seconds.
    if (results == nullptr && user == 0 && info.iterations >= 0) break;
    if (results == nullptr) continue;
    if (info.iterations < 0) {
      const int32_t* list = *static_cast<ScriptResultList*>(results);
      for (int32_t i = 0; list != nullptr && i < list[0]; ++i) tally.Count(list[i + 1]);
      continue;
    }
    auto* rows = static_cast<PageResult* const*>(results);
    for (int32_t k = 0; k < info.pages; ++k) {
      for (int32_t j = 0; rows[k] != nullptr && j < info.iterations; ++j) tally.Count(rows[k][j]);
    }
  }
  return tally;
}

// "; 3 pages cut by the stop, counted nowhere (the longest had waited
// 13.0 s)": what a stop at once took away from the counts.
std::string CutPagesClause(int64_t cut, int64_t longestMs) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(longestMs) / 1000.0);
  return "; " + std::to_string(cut) + (cut == 1 ? " page" : " pages") +
         " cut by the stop, counted nowhere (the longest had waited " + seconds + " s)";
}

// "dulp: 1200 pages run, 12 failed (Net 12, HTTP 0)"; the rarer classes only
// when they occurred, and the requests sent again only when there were any
// ("..., 9 requests sent again after the server closed a kept connection"). "run", since a page counts here whether or not its
// request went out (a failed connect sends none), where the report's "Total
// pages made" counts the requests sent.
void PrintTally(const PageTally& tally) {
  std::string line = std::to_string(tally.pages) + " pages run, " + std::to_string(tally.Failed()) +
                     " failed (Net " + std::to_string(tally.net) + ", HTTP " +
                     std::to_string(tally.http);
  if (tally.fail != 0) line += ", Fail " + std::to_string(tally.fail);
  if (tally.timeout != 0) line += ", Timeout " + std::to_string(tally.timeout);
  if (tally.other != 0) line += ", other " + std::to_string(tally.other);
  line += ")";
  if (tally.sentAgain != 0) {
    line += ", " + std::to_string(tally.sentAgain) +
            (tally.sentAgain == 1 ? " request" : " requests") +
            " sent again after the server closed a kept connection";
  }
  if (tally.cut != 0) line += CutPagesClause(tally.cut, tally.longestCutMs);
  Say(line.c_str());
}

int32_t DULP_CALL CountMessage(void* context, const char* /*text*/) {
  ++*static_cast<int*>(context);
  return 0;
}

// Whether the engine's option setter knows the key of a KEY=VALUE text. It
// is tried on a test set of its own, whose messages are only counted: a
// known key is set (1) or its value refused with a message, an unknown one
// is refused without a word.
bool IsOptionKey(const std::string& setting) {
  int messages = 0;
  SetOutFunc(&messages, CountMessage);
  CTestSet* scratch = CreateTestSet(0);
  const bool known =
      scratch != nullptr && (SetProperty(scratch, setting.c_str()) != 0 || messages > 0);
  FreeTestSet(scratch);
  SetOutFunc(&g_console, OnMessage);
  return known;
}

// Names each variable of the command line that no "$gvar(" of the test
// reads: the test runs as if it had not been given. The line names the
// variable, never its value, which may be a password that a CI log keeps.
void HintUnreadVariables(const Arguments& args, const TestOutline& outline) {
  std::set<std::string> named;
  for (const std::string& given : args.variableArgs) {
    const char* arg = given.c_str();
    const char* eq = std::strchr(arg, '=');
    const std::string name(arg + 1, eq);
    if (outline.variablesRead.count(name) != 0 || !named.insert(name).second) continue;
    std::string line = std::string(arg, eq) + " is not read by the test (no $gvar(" + name + "))";
    if (IsOptionKey(name + "=" + (eq + 1))) {
      line += "; to set the option, use --set " + name + "=VALUE";
    }
    Say(line.c_str());
  }
}

// Why the engine could not start the test's script, decided as the engine
// decides it; empty when it can. The engine itself tells only its debug
// output (DULP_DEBUG), and its users would do nothing.
std::string ScriptRefusal(const TestOutline& outline) {
  const std::string& name = outline.scriptfile;
  if (name.find(".pl") == std::string::npos && name.find(".js") == std::string::npos &&
      name.find(".vbs") == std::string::npos) {
    return "its name picks no engine (it must contain .js, .pl or .vbs)";
  }
  const bool inlineName = name.size() >= 7 && strncasecmp(name.c_str(), "$inline", 7) == 0;
  if (inlineName && outline.hasScriptSection) return "";
  FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    if (inlineName) return "the test has no [script] section";
    return std::string("cannot open it (") + std::strerror(errno) + ")";
  }
  std::fgetc(file);
  const int error = std::ferror(file) != 0 ? errno : 0;
  std::fclose(file);
  if (error != 0) return std::string("cannot read it (") + std::strerror(error) + ")";
  return "";
}

// Applies the --set settings; false after the first one refused, with a line
// that says why.
bool ApplySettings(CTestSet* set, const Arguments& args) {
  for (const char* setting : args.settings) {
    const int messagesBefore = g_console.messages;
    if (SetProperty(set, setting) != 0) continue;
    const std::string key(setting, std::strchr(setting, '='));
    if (g_console.messages == messagesBefore) {
      // The setter refuses an unknown key without a word; say it as a test
      // file's line would.
      std::fprintf(stderr, "dulp: --set %s: unknown option '%s'\n", setting, key.c_str());
    } else {
      // The setter's message has said why, with what it quotes of the value;
      // the value itself may hold a proxy's password and is not repeated.
      std::fprintf(stderr, "dulp: option not accepted: %s\n", key.c_str());
    }
    return false;
  }
  return true;
}

// The longest text the engine's folder options hold.
constexpr size_t kMaxFolderLength = 269;

// The folder an output option names, as the engine takes it: one trailing
// backslash dropped, and an empty name (a log without logdir) the current
// folder. A relative name is made absolute against the current folder,
// which is still the one dulp started in.
std::string AbsoluteFolder(std::string folder) {
  if (folder.size() > 1 && folder.back() == '\\') folder.pop_back();
  if (!folder.empty() && folder[0] == '/') return folder;
  char* here = getcwd(nullptr, 0);
  if (here == nullptr) return folder;
  std::string absolute = here;
  std::free(here);
  if (!folder.empty()) absolute += (absolute.back() == '/' ? "" : "/") + folder;
  return absolute;
}

// Why the run could not write into folder; empty when it can.
std::string FolderRefusal(const std::string& folder) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return "no such folder";
    return std::string("cannot reach it (") + std::strerror(errno) + ")";
  }
  if (!S_ISDIR(info.st_mode)) return "not a folder";
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return std::string("cannot write into it (") + std::strerror(errno) + ")";
  }
  if (folder.size() > kMaxFolderLength) {
    return "its absolute path is longer than " + std::to_string(kMaxFolderLength) + " characters";
  }
  return "";
}

// Checks the folder of one output option and sets the option to its
// absolute path, so that nothing that changes the working folder during the
// run (a script's chdir) moves the output; false after a line that says why.
bool PinOutputFolder(CTestSet* set, const char* option, const std::string& value) {
  const std::string folder = AbsoluteFolder(value);
  const std::string refusal = FolderRefusal(folder);
  if (refusal.empty() && SetProperty(set, (std::string(option) + "=" + folder).c_str()) != 0) {
    return true;
  }
  std::fprintf(stderr, "dulp: %s '%s': %s\n", option, folder.c_str(),
               refusal.empty() ? "not accepted" : refusal.c_str());
  return false;
}

// The folders of the results file (when reportdir is set) and of the users'
// logs (when log is on), checked and pinned before the run.
bool PinOutputFolders(CTestSet* set, const TestOutline& outline) {
  if (!outline.reportdir.empty() && !PinOutputFolder(set, "reportdir", outline.reportdir)) {
    return false;
  }
  return !outline.LogOn() || PinOutputFolder(set, "logdir", outline.logdir);
}

// Prints each distinct script error of the run once; true when there was one.
bool ShowScriptErrors(const std::string& scriptName) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> guard(g_console.lock);
    lines = g_console.scriptErrors.Lines(scriptName);
  }
  for (const std::string& line : lines) Say(line.c_str());
  return !lines.empty();
}

// Whether the run's users said that the script cannot be parsed.
bool ScriptUnparsed() {
  std::lock_guard<std::mutex> guard(g_console.lock);
  return g_console.scriptErrors.Unparsed();
}

// Makes the report and writes the results file (the engine writes one only
// when the test names a reportdir); false when the file could not be
// written. The report says the timings are saved to the file: for a file
// that failed it is made again without a reportdir, so that it does not.
bool SaveReport(CTestSet* set) {
  RunSummary summary = {};
  SaveResults(set, &g_report, ReportOutput::Collect, &summary);
  if (SaveResultsToFile(set, g_report.Text().c_str()) != 0) return true;
  g_report.Clear();
  SetProperty(set, "reportdir=");
  SaveResults(set, &g_report, ReportOutput::Collect, &summary);
  return false;
}

// Parses and runs the test on a fresh test set; returns the exit code.
int RunOneTest(CTestSet* set, const Arguments& args, const std::string& text) {
  int32_t engineArgc = static_cast<int32_t>(args.engineArgs.size() - 1);
  if (engineArgc > 1 &&
      ParseCommandLine(set, engineArgc, const_cast<char**>(args.engineArgs.data())) == 0) {
    std::fprintf(stderr, "dulp: the engine refused the command line\n");
    return kExitUsage;
  }
  // The engine reads the text up to its first NUL byte, so it cannot see one:
  // a text that holds one is refused here, as the engine refuses an
  // included file that does.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    std::fprintf(stderr, "%s:%d: the test holds a NUL byte\n", args.testFile,
                 TestLineOf(text, nul));
    return kExitUsage;
  }
  // The engine names the file, the line and the reason of a refusal itself.
  const int messagesBefore = g_console.messages;
  if (ParseTest(set, args.testFile, text.c_str()) == 0) {
    if (g_console.messages == messagesBefore) {
      std::fprintf(stderr, "dulp: cannot parse %s\n", args.testFile);
    }
    return kExitUsage;
  }
  if (!ApplySettings(set, args)) return kExitUsage;

  // What the test reads and runs, where dulp can follow the engine.
  TestOutline outline = TestOutline::Read(text, CommandLineVariables(args.variableArgs));
  outline.ApplySettings(args.settings);
  TestInfo info = {};
  GetInfo(set, &info);
  const bool scriptMode = info.iterations < 0;
  if (outline.complete) HintUnreadVariables(args, outline);
  std::string scriptName;
  if (outline.complete && scriptMode == !outline.scriptfile.empty()) {
    scriptName = outline.scriptfile;
  }
  if (!scriptName.empty()) {
    const std::string refusal = ScriptRefusal(outline);
    if (!refusal.empty()) {
      std::fprintf(stderr, "dulp: script '%s': %s\n", scriptName.c_str(), refusal.c_str());
      return kExitUsage;
    }
  }
  if (outline.complete && !PinOutputFolders(set, outline)) return kExitUsage;
  if (g_watcher.Aborted()) {
    Say("stopped before the run began");
    return kExitFailed;
  }

  SetProgressReporter(&g_console, OnProgress);
  g_console.runStart = std::chrono::steady_clock::now();
  g_console.running = true;
  RunTest(set);
  g_watcher.Stop();
  {
    std::lock_guard<std::mutex> guard(g_console.lock);
    g_console.EndProgressLine();
  }

  const bool fileWritten = SaveReport(set);
  const int reportError = g_report.Write();
  g_console.running = false;

  const PageTally tally = TallyRun(set, g_report.Text());
  const bool scriptFailed = ShowScriptErrors(scriptName);
  PrintTally(tally);
  if (!fileWritten) Say("the results file was not written");
  if (reportError != 0) {
    Say((std::string("the report could not be written: ") + std::strerror(reportError)).c_str());
  }
  if (ScriptUnparsed()) {
    Say("the script cannot be parsed");
    return kExitUsage;
  }
  if (g_console.usersLeftBehind > 0) {
    Say("users that did not stop are left running; ending now");
    return kExitFailed;
  }
  // Counted from the results, so that a run whose every page failed did its
  // pages.
  if (tally.pages == 0) {
    Say(g_watcher.Aborted() ? "no page was done (run stopped)" : "no page was done");
    return kExitFailed;
  }
  if (g_watcher.Aborted()) {
    Say("the run was stopped before its end");
    return kExitFailed;
  }
  bool logsLost;
  {
    std::lock_guard<std::mutex> guard(g_console.lock);
    logsLost = g_console.logsLost > 0;
  }
  const bool lost = !fileWritten || reportError != 0 || logsLost;
  return tally.Failed() > 0 || scriptFailed || lost ? kExitFailed : kExitOk;
}

// Under an address-space limit (ulimit -v) the C library's allocator would
// reserve 64 MiB of it for the heap of each of up to 8 x cores threads, so
// that script users fail to start long before they hold that much: a few
// heaps then serve every thread. Without a limit the allocator is left as it
// is.
void FitHeapsToAddressLimit() {
  constexpr int kHeapsUnderALimit = 2;
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    mallopt(M_ARENA_MAX, kHeapsUnderALimit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  KeepOutputPrivate();
  AdoptOrphanedDescendants();
  FitHeapsToAddressLimit();
  Arguments args;
  int early = ParseArguments(argc, argv, &args);
  if (early >= 0) return early;

  std::string text;
  if (!ReadWholeFile(args.testFile, &text)) {
    std::fprintf(stderr, "dulp: cannot read %s: %s\n", args.testFile, std::strerror(errno));
    return kExitUsage;
  }

  g_console.interactive = isatty(fileno(stderr)) != 0;
  InitKX(0, 0);
  SetOutFunc(&g_console, OnMessage);
  CTestSet* set = CreateTestSet(0);
  if (set == nullptr) {
    std::fprintf(stderr, "dulp: out of memory\n");
    CleanupKX();
    return kExitUsage;
  }
  // From here a signal stops the run, whenever it comes: before the run it
  // keeps the run from starting, during preparation it ends it at once.
  g_watcher.Start(set);
  int code = RunOneTest(set, args, text);
  g_watcher.Stop();
  EndDescendants();
  if (g_console.usersLeftBehind > 0) {
    // Their threads still run inside the engine: the process ends here,
    // without the releases and the exit-time clean-ups they could meet.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  CleanKX(set);
  FreeTestSet(set);
  CleanupKX();
  return code;
}
