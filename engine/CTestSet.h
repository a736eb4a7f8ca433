// CTestSet: one loaded test and its run, the host's handle for every export.
//
// It holds every option as a field named after its key, the option table
// through which options are set by key and value text, the page definitions,
// the sequence and header lists, the script text, the global variables of the
// test text, the shared counters of a run and the run's virtual users.
//
// Each member is defined in the lowest folder that knows the types it uses:
// options here; the constructor, the destructor, SetOption (whose pseudo-key
// "rate" retunes the pages) and the members that touch pages and sequence
// lists with the test language (testlang/); the run members with run control
// (run/). engine/ knows those types only by name and never calls up: the run
// data is an owned member that run/ makes together with its release.
//
// Concurrency: only the host's thread writes options and tables. During a
// run the virtual users read them and update pagesDone, requestsIssued,
// statusCounts and errorCounts with interlocked increments; abortFlag is set
// from other threads.
#ifndef DULP_ENGINE_CTESTSET_H
#define DULP_ENGINE_CTESTSET_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/NoticedNames.h"
#include "engine/OptionDescriptor.h"
#include "foundation/CHashTable.h"
#include "platform/Threads.h"

class CPage;
class CSession;
struct CRunData;
struct SequenceItem;

// The page definitions by page name. The table holds its pages by value, so
// destroying it needs CPage: its constructor (which may have to undo itself)
// and destructor are defined with the page code.
class CPageMap : public CHashTable<CPage> {
 public:
  CPageMap();
  ~CPageMap();
};

class CTestSet {
 public:
  // Field sizes the options and the host can see.
  static constexpr int kProjectNameSize = 64;
  static constexpr int kDescriptionSize = 64;
  static constexpr int kDirSize = 270;
  static constexpr int kTestNameSize = 256;
  static constexpr int kServerSize = 256;
  static constexpr int kUriSize = 512;
  static constexpr int kOutfileSize = 256;
  static constexpr int kErrorSymbolSize = 9;
  static constexpr int kProxyMaskSize = 32;
  static constexpr int kScriptFileSize = 256;
  static constexpr int kEndOfScriptSize = 256;
  static constexpr int kProxySize = 256;
  static constexpr int kAuthorizationSize = 256;
  static constexpr int kProxyExceptionsSize = 512;
  static constexpr int kStatusCodes = 1000;
  static constexpr int kOptionCount = 56;

  // Every field at its default, then the option table built. Throws
  // std::bad_alloc when memory runs out.
  CTestSet();
  ~CTestSet();

  CTestSet(const CTestSet&) = delete;
  CTestSet& operator=(const CTestSet&) = delete;

  // Sets one option from its key and value text: 1 when it was set, 0 for an
  // unknown key (no message) or a refused value (a message). Keys compare
  // exactly, except the pseudo-key "rate", which sets a think time from a
  // number of requests per hour.
  int SetOption(const char* key, const char* value);
  // Sets an option as a [general] line read after the test text would: the
  // value holds for the run and also goes to every page that takes the
  // option from [general] when it is defined (uri, method, delay, keepalive,
  // port) and does not set its own. The path of the host's settings
  // (ParseGeneralParam, SetProperty); the parser's own lines go through
  // SetOption, whose values reach only the pages defined after them. 1 when
  // the option was set, 0 as SetOption (or when memory ran out).
  int SetGeneralOption(const char* key, const char* value);

  // Copies a test name into testName, cut to the field.
  void SetTestName(const char* name);

  // Parses a test text into this test set; 1 when all of it was read. A
  // non-empty fileName puts "<fileName>:<line>: " in front of the parse's
  // messages.
  int ParseText(const char* fileName, const char* text);
  // Reads the file at path and parses it as a test text; 1 when all of it was read.
  int ParseFile(const char* path);

  // Frees the three sequence lists and sets their heads to NULL.
  void FreeSequences();
  // Frees the header-line list and sets its head to NULL.
  void FreeHeaderLines();
  // Releases every page definition and the page table's buckets.
  void FreePages();
  // Gives every page whose think time equals oldDelay the think time newDelay.
  void SetPageDelays(int32_t oldDelay, int32_t newDelay);

  // Makes proxy, proxyexceptions and bypassproxy follow the system's proxy
  // settings; run after every successful SetOption while customproxy is 0.
  void RefreshSystemProxy();
  // Applies command-line arguments (global variables, the test name): 1, or 0 after the first malformed one.
  int ParseCommandLine(int32_t argc, char** argv);

  // Sends the summary report to the host's writer (run/Report.cpp).
  void WriteReport();
  // Writes the text and the timings table into the results file in
  // reportdir (run/ResultsFile.cpp); 1 when done or nothing to write.
  int SaveResultsToFile(const char* text);
  // The path of the results file: reportdir (one trailing backslash dropped
  // from the setting), '/', the expanded outfile template. Empty when
  // reportdir is empty (run/ResultsFile.cpp).
  std::string ResultsFilePath();
  // Makes the run's virtual users, page copies and result storage; 1 when
  // the run may start (run/RunPreparation.cpp).
  int PrepareRun();
  // Releases the run data, the virtual users and the thread handles; 0.
  int FreeRunData();
  // Starts one thread per virtual user, releases them together and waits for
  // all of them, reporting progress and enforcing maxtime (run/RunSessions.cpp).
  void RunSessions();
  // Starts the thread of virtual user startIndex; its handle, or NULL.
  platform::Handle StartVirtualUser();

  // The abort of a run (engine/CTestSetAbort.cpp). Any thread may call these.
  // Sets abortFlag to 1 and wakes every SleepUnlessAborted; returns the flag's
  // value before the call.
  int32_t RaiseAbort();
  // How a run is being stopped. AbortRun stops at once: every page in
  // progress is cut. The run's time limit lets the pages already sent be
  // answered within a grace; once it has run out, the pages still waiting
  // fail.
  enum class StopKind : int32_t {
    kNone = 0,
    kTimeUp = 1,     // maxtime has passed; the grace runs
    kGraceOver = 2,  // the grace has run out; the run's connections are closed
    kAtOnce = 3,     // AbortRun, also after the time limit
  };
  // Raises the abort as the time limit does: the flag and the wake-up of
  // RaiseAbort, with the stop kTimeUp and a grace of graceSeconds. Nothing
  // changes when the flag is already set. Returns the flag's value before.
  int32_t RaiseTimeUp(int32_t graceSeconds);
  // The time limit's grace has run out: kTimeUp becomes kGraceOver (any
  // other stop stays). The caller then closes the run's connections.
  void EndGrace();
  // The stop of the run in progress; kAtOnce on a thread whose run has ended.
  StopKind CurrentStop() const;
  // Whether the stop cuts the pages in progress: the run is being stopped
  // at once (or has ended for the calling thread).
  bool StopCutsPages() const;
  // The performance-counter reading at which RaiseAbort last set the flag,
  // until ClearAbort; 0 when the flag was not set that way.
  int64_t AbortCounter() const;
  // Sets abortFlag back to 0 once a run has ended: an abort that comes while
  // no run is in progress is kept for the next run, which then ends at once.
  void ClearAbort();
  // True while abortFlag is set, and for good on a virtual user's thread
  // whose run has ended (a user that did not stop in time and was left
  // behind): it must not go on with a later run's flag.
  bool IsAborted() const;
  // Ties the calling thread, a virtual user's, to the run now in progress.
  void BindRunToThread();
  // Ends the run in progress for every thread tied to it: from now on they
  // are aborted whatever the flag says, and their sleeps end.
  void MarkRunEnded();
  // True on a thread tied to a run of this test set that has ended.
  bool ThreadRunEnded() const;
  // Sleeps up to ms milliseconds or until the run is aborted, whichever comes
  // first. True when the run is aborted (already before the call, or during
  // it). Every wait of the run loop and of a virtual user goes through this.
  bool SleepUnlessAborted(uint32_t ms);

  // Fields in their declared order. Options bear their keys.
  int32_t clients = 1;
  int32_t requests = 1;
  int32_t pageCount = 0;      // page sections read by the parser
  int32_t initSeqCount = 0;   // lines of initSeq
  int32_t testSeqCount = 0;   // entries of testSeq: pages per iteration
  int32_t finalSeqCount = 0;  // lines of finalSeq
  int32_t timingmode = 0;
  int32_t delaystart = 1;
  int32_t softdelay = 0;
  int32_t delay = 0;
  int32_t maxspeed = 0;
  int32_t startTime = 0;  // wall-clock seconds: start of the last run
  int32_t endTime = 0;    // wall-clock seconds: end of the last run
  int32_t statusCounts[kStatusCodes] = {};  // responses per HTTP status 0..999
  char projectname[kProjectNameSize] = {};
  char description[kDescriptionSize] = {};
  int32_t log = 0;
  char logdir[kDirSize] = {};
  char reportdir[kDirSize] = {};
  SequenceItem* initSeq = nullptr;
  SequenceItem* testSeq = nullptr;
  SequenceItem* finalSeq = nullptr;
  char testName[kTestNameSize] = {};
  // The results file that the latest report named; SaveResultsToFile writes
  // that very file (a time macro read again could name another) and empties it.
  std::string reportedResultsPath;
  char server[kServerSize] = {};
  char uri[kUriSize] = {};
  char outfile[kOutfileSize] = {};
  int32_t method = 0;
  int32_t port = 80;
  int32_t httpver = 1;
  int32_t sslver = 1;
  int32_t maxtime = 0;
  int32_t maxrequests = 0;
  int32_t abortseq = 1;
  int32_t noredir = 0;
  int32_t secure = 0;
  int32_t proxyemulation = 0;
  int32_t sumredirecttime = 1;
  int32_t ignoreerrors = 1;
  int32_t nodetails = 0;
  int32_t nowait = 0;
  int32_t exacttiminginterval = 1000;
  int32_t errorCounts[4] = {};  // HTTP, network, content check, time-out
  // The host was told of one such failure this run: of a page, by error
  // class, then of an image, by error class.
  int32_t failureNoticed[8] = {};
  // Page names that a script asked for and the test does not define, named
  // to the host once each this run.
  NoticedNames undefinedPagesNoticed;
  // Content checks and extractions whose match gave up (by role and
  // pattern), named to the host once each this run.
  NoticedNames gaveUpMatchesNoticed;
  // Extractions that found nothing (by what they say of it), named to the
  // host once each this run.
  NoticedNames emptyExtractionsNoticed;
  int32_t reportinfo = 1;
  int32_t keepalive = 0;
  int32_t appendresult = 0;
  int32_t summarytimes = 1;
  int32_t timeout = 120;
  char httperrorsymbol[kErrorSymbolSize] = {};
  char socketerrorsymbol[kErrorSymbolSize] = {};
  char failerrorsymbol[kErrorSymbolSize] = {};
  char timeouterrorsymbol[kErrorSymbolSize] = {};
  int32_t showbadresults = 1;
  uint32_t runTicks = 0;  // ticks at the start of a run, then its length in ms
  double round = 10.0;
  int32_t timestamp = 0;
  char proxymask[kProxyMaskSize] = {};
  char scriptfile[kScriptFileSize] = {};
  char endofscript[kEndOfScriptSize] = {};
  char* scriptText = nullptr;  // DynBuf: the [script] section, NULL until one
  CHashTable<OptionDescriptor*> options;
  char proxy[kProxySize] = {};
  int32_t proxynocache = 0;
  char authorization[kAuthorizationSize] = {};
  int32_t authorizationtype = 0;
  CPageMap pages;
  SequenceItem* headerLines = nullptr;
  int32_t seqCounterCount = 0;  // Seq counters handed out while loading
  CSession* sessions = nullptr;  // the run's virtual users, in runData
  int32_t startIndex = 0;        // virtual user whose thread is being started
  platform::Handle* threads = nullptr;  // one per virtual user, in runData
  platform::Handle startEvent = nullptr;
  int32_t pagesDone = 0;
  int32_t requestsIssued = 0;
  // The stop of the run (a StopKind) and the grace of a time limit, in
  // whole seconds; the longest page the run has completed, in milliseconds,
  // from which the grace is worked out; the pages a stop at once cut and
  // the longest of their waits, in milliseconds. Zeroed when a run starts;
  // changed with interlocked operations.
  int32_t stopKind = 0;
  int32_t graceSeconds = 0;
  int32_t longestPageMs = 0;
  int32_t pagesCut = 0;
  int32_t longestCutMs = 0;
  CStringHashTable gvars;  // global variables for "$gvar("
  int32_t abortFlag = 0;
  int32_t runsEnded = 0;    // runs whose loop has ended, for BindRunToThread
  int32_t objectiveid = 0;
  int32_t customproxy = 1;
  int32_t bypassproxy = 1;
  char proxyexceptions[kProxyExceptionsSize] = {};
  int32_t redirecttype = 0;
  // The run data's dimensions as PrepareRun made it: later readers and
  // FreeRunData use these, never the options, which may change after it.
  int32_t runClients = 0;          // elements of sessions and threads
  int32_t runRequests = 0;         // iterations per timings row
  int32_t runTestSeqCount = 0;     // rows of timings, entries of the aggregates
  int32_t runSeqCounterCount = 0;  // elements of each seqCounters
  int32_t runLayout = 0;           // a RunLayout value (run/RunPreparation.h)
  int32_t runHasStamps = 0;        // iterationTimes were made
  // What PrepareRun made (run/CRunData.h), with the function that frees it.
  std::unique_ptr<CRunData, void (*)(CRunData*)> runData{nullptr, nullptr};

 private:
  int SetOptionField(const char* key, const char* value);
  void CopyDefaultTexts();
  void BuildOptionTable();
  void AddOption(const char* key, char type, void* target, int32_t maxLength = 0,
                 OptionRange range = {});
  int SetRate(const char* key, const char* value);
  // False, after the message "timeout must be at least 1 s", for a timeout
  // value below 1.
  static bool TimeoutAccepted(const char* value);
  // False, after a message that quotes the port, for a proxy text whose
  // port, read as the proxy choice reads it, lies outside 1 to 65535; true
  // for a text without a port.
  static bool ProxyPortAccepted(const char* value);
  int SetTyped(const OptionDescriptor& option, const char* key, const char* value);
  void DeleteOptionDescriptors();

  // Guards the raising and clearing of abortFlag for the sleepers.
  std::mutex abortLock_;
  std::condition_variable abortWake_;
  std::atomic<int64_t> abortCounter_{0};
};

#endif  // DULP_ENGINE_CTESTSET_H
