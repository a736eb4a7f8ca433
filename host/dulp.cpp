// dulp: the command-line host of the load-testing engine.
//
// It drives libdulpcore through its public header only, as any third-party
// host would: read the test file, hand the arguments and the text to the
// engine, run it with a live progress line on stderr, print the summary
// report on stdout and let the engine write the results file.
//
// Exit codes: 0 a run whose every page succeeded, 1 a run in which a page
// failed, none was made or that was aborted, 2 a usage error, an unreadable
// test file or a test the engine could not parse. A CI gates on them.
#include "include/dulpcore.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintUsage(FILE* out) {
  std::fputs(
      "Usage: dulp [--set KEY=VALUE]... TESTFILE [ARG...]\n"
      "       dulp --help | --version\n"
      "\n"
      "Runs the load test in TESTFILE and prints its summary report on stdout.\n"
      "Progress and engine messages go to stderr.\n"
      "\n"
      "  --set KEY=VALUE  set an option after the test text is read (repeatable)\n"
      "  ARG...           handed to the engine's command line: -NAME=VALUE defines\n"
      "                   the variable read by $gvar(NAME) in the test text\n"
      "  --help           show this text\n"
      "  --version        show the engine's version\n"
      "\n"
      "The results file is written when the test sets reportdir. After the report\n"
      "one line on stderr counts the pages and the failed ones; the first failure\n"
      "of each kind is shown as it happens. Ctrl-C stops the run and prints what\n"
      "was measured; a second Ctrl-C quits at once.\n"
      "\n"
      "Exit status: 0 every page succeeded; 1 a page failed, no page was made or\n"
      "the run was stopped; 2 the command line is wrong or the test cannot be read\n"
      "or parsed.\n"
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

int32_t DULP_CALL OnMessage(void* context, const char* text) {
  Console* console = static_cast<Console*>(context);
  std::lock_guard<std::mutex> guard(console->lock);
  console->EndProgressLine();
  ++console->messages;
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
  if (total < -1) {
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

// The summary report arrives in many small pieces; keep them together.
int32_t DULP_CALL CollectReport(void* context, const char* text) {
  if (text != nullptr) static_cast<std::string*>(context)->append(text);
  return 0;
}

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

// Ctrl-C and SIGTERM are taken by a thread of their own through sigwait, so
// that AbortRun runs in ordinary thread context rather than in a signal
// handler. The first signal aborts the run; a second one ends the process.
class AbortWatcher {
 public:
  // Blocks the two signals in the calling thread (and so in every thread it
  // starts later, the engine's included) and starts the watcher.
  void Start(CTestSet* set) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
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
      if (set == nullptr || count > 0) _exit(128 + signal);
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
  std::vector<char*> engineArgs;      // argv[0] and everything after TESTFILE
};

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
    break;
  }
  if (i >= argc) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  args->testFile = argv[i];
  for (++i; i < argc; ++i) args->engineArgs.push_back(argv[i]);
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
constexpr char kErrorsSection[] = "\n--- Errors report ---\n";
constexpr char kOutsideSection[] = "\n--- Pages outside the test sequence ---\n";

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
// timings rows, the script results, or (aggregates keep no failures of
// their own) the successes of the page statistics and the classes of the
// report's errors section, which holds the pages outside the tables too;
// then the pages outside the tables, from the report.
PageTally TallyRun(CTestSet* set, const std::string& report) {
  PageTally tally;
  TestInfo info = {};
  if (GetInfo(set, &info) == 0) return tally;
  const PageTally outside = OutsideTally(report);
  tally.Add(outside);
  if (info.nodetails != 0) {
    // A script run keeps no page statistics: its requests are all outside.
    auto* stats =
        info.iterations >= 0 ? static_cast<const PageStats*>(GetResults(set, 0)) : nullptr;
    for (int32_t k = 0; stats != nullptr && k < info.pages; ++k) tally.pages += stats[k].count;
    PageTally failed = ReportedFailures(report, kErrorsSection);
    failed.net -= outside.net;
    failed.http -= outside.http;
    failed.fail -= outside.fail;
    failed.timeout -= outside.timeout;
    failed.pages = failed.Failed();
    tally.Add(failed);
    return tally;
  }
  for (int32_t user = 0; user < info.clients; ++user) {
    void* results = GetResults(set, user);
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

// "dulp: 1200 pages, 12 failed (Net 12, HTTP 0)"; the rarer classes only
// when they occurred.
void PrintTally(const PageTally& tally) {
  std::string line = std::to_string(tally.pages) + " pages, " + std::to_string(tally.Failed()) +
                     " failed (Net " + std::to_string(tally.net) + ", HTTP " +
                     std::to_string(tally.http);
  if (tally.fail != 0) line += ", Fail " + std::to_string(tally.fail);
  if (tally.timeout != 0) line += ", Timeout " + std::to_string(tally.timeout);
  if (tally.other != 0) line += ", other " + std::to_string(tally.other);
  Say((line + ")").c_str());
}

// Parses and runs the test on a fresh test set; returns the exit code.
int RunOneTest(CTestSet* set, const Arguments& args, const std::string& text) {
  int32_t engineArgc = static_cast<int32_t>(args.engineArgs.size() - 1);
  if (engineArgc > 1 &&
      ParseCommandLine(set, engineArgc, const_cast<char**>(args.engineArgs.data())) == 0) {
    std::fprintf(stderr, "dulp: the engine refused the command line\n");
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
  for (const char* setting : args.settings) {
    if (SetProperty(set, setting) == 0) {
      std::fprintf(stderr, "dulp: option not accepted: %s\n", setting);
      return kExitUsage;
    }
  }
  if (g_watcher.Aborted()) {
    Say("stopped before the run began");
    return kExitFailed;
  }

  SetProgressReporter(&g_console, OnProgress);
  g_console.runStart = std::chrono::steady_clock::now();
  g_console.running = true;
  int32_t madePages = RunTest(set);
  g_watcher.Stop();
  {
    std::lock_guard<std::mutex> guard(g_console.lock);
    g_console.EndProgressLine();
  }

  std::string report;
  RunSummary summary = {};
  SaveResults(set, &report, CollectReport, &summary);
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  // The engine writes the file only when the test names a reportdir.
  SaveResultsToFile(set, report.c_str());
  g_console.running = false;

  const PageTally tally = TallyRun(set, report);
  PrintTally(tally);
  if (madePages == 0 || tally.pages == 0) {
    Say(g_watcher.Aborted() ? "no page was done (run stopped)" : "no page was done");
    return kExitFailed;
  }
  if (g_watcher.Aborted()) {
    Say("the run was stopped before its end");
    return kExitFailed;
  }
  return tally.Failed() > 0 ? kExitFailed : kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  int early = ParseArguments(argc, argv, &args);
  if (early >= 0) return early;

  std::string text;
  if (!ReadWholeFile(args.testFile, &text)) {
    std::fprintf(stderr, "dulp: cannot read %s: %s\n", args.testFile, std::strerror(errno));
    return kExitUsage;
  }

  g_console.interactive = isatty(STDERR_FILENO) != 0;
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
  CleanKX(set);
  FreeTestSet(set);
  CleanupKX();
  return code;
}
