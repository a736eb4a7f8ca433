/*
 * dulpcore.h: the public interface of libdulpcore, the web load-testing
 * engine. A host loads the library, drives it through the 20 functions
 * below and receives messages, progress and report text through three
 * callbacks. Usable from C and C++.
 *
 * Order of calls: InitKX, optionally SetOutFunc and SetProgressReporter,
 * CreateTestSet, optionally ParseCommandLine, ParseTest, any number of
 * ParseGeneralParam or SetProperty, RunTest (AbortRun may come from another
 * thread meanwhile), GetInfo / GetResults / SaveResults / SaveResultsToFile,
 * CleanKX, FreeTestSet, CleanupKX.
 */
#ifndef DULPCORE_H
#define DULPCORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the library's entry points as exported. */
#define DULP_EXPORT __attribute__((visibility("default")))

/* The calling convention of the entry points and callbacks. x86-64 has a
 * single C calling convention, so it is empty. */
#define DULP_CALL

/* The test set handle: opaque to the host, owned by it from CreateTestSet to
 * FreeTestSet. */
#ifdef __cplusplus
class CTestSet;
#else
typedef struct CTestSet CTestSet;
#endif

/* Host callbacks. The engine passes the host's context back unchanged.
 * OutFunc receives every engine message (without trailing line feeds), on
 * the thread that produced it: during a run, virtual-user threads call it
 * concurrently. ProgressReporter is called on the host's thread inside
 * RunTest: done is the pages done (in script mode the requests that
 * succeeded) and total the pages planned, clients x requests x test-sequence
 * pages and at most maxrequests, or -1 in script mode. A run with a maxtime
 * limit (outside script mode) reports time instead: done is the seconds
 * since the users started and total is -(maxtime + 1), so -total - 1 is the
 * limit in seconds. While the users are still being started delaystart
 * apart, a start that lasts longer than one report interval is reported with
 * done the negated number of users started so far and total the number of
 * users.
 * ResultsWriter receives the summary report piece by piece inside
 * SaveResults; its result is ignored. */
typedef int32_t(DULP_CALL* OutFunc)(void* context, const char* text);
typedef void(DULP_CALL* ProgressReporter)(void* context, int32_t done, int32_t total);
typedef int32_t(DULP_CALL* ResultsWriter)(void* context, const char* text);

/* One page request's result: 0 or more is the page time in microseconds,
 * a negative value an error class. */
typedef int32_t PageResult;
enum {
  PAGE_RESULT_NETWORK_ERROR = -1, /* a send or receive failed or timed out */
  PAGE_RESULT_HTTP_ERROR = -2,
  PAGE_RESULT_CONTENT_FAILED = -3, /* the content check failed */
  /* Kept for the layout of the report and the results file: no page ends
   * with it, a time-out is PAGE_RESULT_NETWORK_ERROR. */
  PAGE_RESULT_TIMEOUT = -4,
  PAGE_RESULT_NOT_RUN = -255 /* the page did not run */
};

/* Filled by GetInfo. */
typedef struct TestInfo {
  int32_t clients;
  int32_t iterations; /* the requests option, or -1 in script mode */
  int32_t pages;      /* pages of the test sequence, or 1 in script mode */
  int32_t nodetails;
  /* The test sequence's page names in order. The array is the engine's and
   * lives until a later GetInfo needs a larger one, or CleanupKX; the names
   * belong to the test set. */
  const char** pageNames;
  int32_t objectiveid;
} TestInfo;

/* GetResults with nodetails: one per test-sequence page, over the requests
 * of the page that succeeded (failed ones are counted only in the report's
 * errors). sum and count are halved together until both fit in 31 bits. */
typedef struct PageStats {
  int32_t min; /* 2147483647 when nothing was recorded */
  int32_t sum; /* microseconds */
  int32_t count;
  int32_t max; /* 0 when nothing was recorded */
} PageStats;

/* Filled by SaveResults when the host passes one and gives a writer, from
 * the figures of the report; in script mode only errors is. With
 * summarytimes=0 the report has no "Summary times", and pagesPerSecond,
 * timePerPage and pagesMade are 0. */
typedef struct RunSummary {
  int32_t pagesPerSecond; /* x 1000, over the stretch when all users ran */
  int32_t timePerPage;    /* microseconds */
  double serverBandwidth; /* bytes sent and received per millisecond of the run */
  double userBandwidth;   /* serverBandwidth / clients */
  int32_t pagesMade;      /* the report's "Total pages made" */
  int32_t errors;         /* failed pages, those outside the test sequence included */
} RunSummary;

/* GetResults in script mode returns the address of a cell holding a
 * ScriptResultList: element 0 is the number n of results, elements 1 to n
 * the PageResult values in the order of recording. The list is replaced by
 * the next script-mode GetResults. */
typedef int32_t* ScriptResultList;

/* What GetResults returns, by mode:
 *   nodetails:   PageStats[pages]
 *   script mode: ScriptResultList* (see above)
 *   otherwise:   PageResult*[pages], each row holding one value per iteration
 * NULL without run data or for an index outside the run's virtual users. */

/* The exports. Unless a comment says otherwise, each runs on the host's
 * thread, and a CTestSet* argument is a set from CreateTestSet that
 * FreeTestSet has not freed (NULL only where a comment allows it). */

/* Stops the set's run: raises its abort flag, then closes every live
 * connection of that run, so that a request under way fails at once and no
 * new one is sent. Connections of other test sets' runs go on. May be called
 * from any thread, while RunTest blocks the host's thread (a signal handler's
 * thread, a watchdog) or before it: an AbortRun before RunTest ends the next
 * run at once. The run clears the flag when it ends. Returns the flag as it
 * was before the call: 0 when the run was not yet being stopped, 1 when it
 * already was. */
DULP_EXPORT int32_t DULP_CALL AbortRun(CTestSet* set);
/* The bytes of the timings table that a run of the test text would make:
 * its test-sequence pages x 4 x requests x clients, whatever its options say
 * (the real table also holds a pointer a row, and with timestamp 8 bytes a
 * user and iteration; nodetails and script mode make none). The text is
 * parsed into a test set of its own, named "test", which is freed again;
 * the parser's messages reach OutFunc. Returns 0 when no test set can be
 * made. Any time after InitKX. */
DULP_EXPORT int64_t DULP_CALL Calculate3DArrayMemoryAmount(const char* text);
/* Frees the set's run data: the timings, the script results and the
 * virtual users of its last run. The addresses that GetResults returned for
 * it are invalid from then on. The test itself (pages, options) stays, so
 * the set can run again. Users that a stopped run left behind (a script
 * blocked in a call, "user N did not stop") keep their data until they end.
 * After RunTest and the reading of its results; harmless without run data.
 * Returns 0. */
DULP_EXPORT int32_t DULP_CALL CleanKX(CTestSet* set);
/* Ends the host's use of the engine, the counterpart of InitKX: frees the
 * process-wide result storage (GetInfo's page-name array, GetResults'
 * PageStats array and script list) and stops the sockets layer. Call it last,
 * after FreeTestSet of every set. Returns 0, or -1 when there was no InitKX
 * left to end. */
DULP_EXPORT int32_t DULP_CALL CleanupKX(void);
/* Makes a test set with every option at its default and no pages; the
 * argument is ignored (pass 0). After InitKX. Returns the set, which the
 * host owns until FreeTestSet, or NULL when memory runs out. */
DULP_EXPORT CTestSet* DULP_CALL CreateTestSet(int32_t unused);
/* Frees a test set and everything it holds, its run data included (as
 * CleanKX). NULL is ignored. Not during the set's RunTest. When users of its
 * last run were left behind, the set is freed once they have ended; the host
 * must not use it again either way. */
DULP_EXPORT void DULP_CALL FreeTestSet(CTestSet* set);
/* Writes "3.0 date Mmm dd yyyy" (20 characters and a terminator) into a
 * buffer of at least 21 bytes; returns 20. Any time. */
DULP_EXPORT int32_t DULP_CALL GetCoreVersion(char* buffer);
/* Fills info from the set's options and test sequence (see TestInfo). Any
 * time after ParseTest, also without a run. Returns 1 when info was filled,
 * 0 when set or info is NULL or memory for the page names ran out
 * (pageNames is then NULL). */
DULP_EXPORT int32_t DULP_CALL GetInfo(CTestSet* set, TestInfo* info);
/* The results of the set's last run, by mode (see "What GetResults returns"
 * above). index is a virtual user's number from 0 (0 to clients - 1), not
 * used with nodetails. Returns NULL past the end (an index below 0 or not
 * below the run's clients), without run data (before RunTest, after a run
 * whose preparation failed, after CleanKX) or when memory runs out. After
 * RunTest, before CleanKX; never while a run goes on. */
DULP_EXPORT void* DULP_CALL GetResults(CTestSet* set, int32_t index);
/* Stores value in *out and does nothing else: it reads no test set. Any
 * time. */
DULP_EXPORT void DULP_CALL GetTestInfo(int32_t value, int32_t* out);
/* Starts the sockets layer; call it before the other exports (GetCoreVersion
 * and GetTestInfo excepted), and end each InitKX with one CleanupKX. Both
 * arguments are ignored (pass 0). Returns 0, also when the start failed (the
 * first connection then fails). */
DULP_EXPORT int32_t DULP_CALL InitKX(int32_t unused1, int32_t unused2);
/* Reads command-line style arguments into the set: "-NAME=VALUE" or
 * "/NAME=VALUE" defines the global variable NAME that the test reads with
 * $gvar(NAME); any other argument becomes the test's name (the last one
 * stays). argv[0] is taken as the program's name and skipped, so a host that
 * has no program name passes a placeholder first; argc counts argv's entries,
 * and NULL entries are skipped. The texts are split in place: the '=' of
 * each variable becomes a terminator. Call it before ParseTest, whose
 * $gvar() reads the variables as the text is parsed. Returns 1, or 0 at the
 * first argument beginning with '-' or '/' that has no '=' ("Invalid command
 * line option -x!" to OutFunc; the arguments before it are kept) or when
 * memory runs out. */
DULP_EXPORT int32_t DULP_CALL ParseCommandLine(CTestSet* set, int32_t argc, char** argv);
/* Sets one option as a [general] line read after the test text: the value
 * holds for the run and for every page that takes the option from [general]
 * (uri, method, delay, keepalive, port; server and secure for a page that
 * sets none) and does not set its own. key is compared exactly
 * (lower-case, as in docs/guide.md section 4); "rate" sets delay and
 * softdelay from pages per hour. After ParseTest, before RunTest. Returns 1
 * when the option was set; 0 for an unknown key (no message) or a refused
 * value (a message such as "Integer number expected as a value of
 * clients"). */
DULP_EXPORT int32_t DULP_CALL ParseGeneralParam(CTestSet* set, const char* key, const char* value);
/* Parses a test text (the contents of a test file; name, which may be NULL,
 * names it in messages and becomes the test's name). After CreateTestSet and
 * ParseCommandLine, before RunTest; a later ParseTest adds its text to the
 * same test. Returns 1 when all of it was read. A refusal sends one message
 * naming the place and the reason, "<name>:<line>: <reason>" when a name is
 * given (a refusal in an included file names that file's path), and returns
 * 0. text ends at its first NUL byte: a host that reads a file refuses one
 * that holds a NUL itself ("<name>:<line>: the test holds a NUL byte"), as
 * an included file is refused; a UTF-8 byte order mark at its start is read
 * past. */
DULP_EXPORT int32_t DULP_CALL ParseTest(CTestSet* set, const char* name, const char* text);
/* Runs the test: prepares the run (its messages, such as "Error: empty test
 * sequence!", reach OutFunc), starts the virtual users and blocks the
 * calling thread until every one has ended, or has been left behind after
 * a stop ("user N did not stop"). Progress reaches the ProgressReporter on
 * this thread about every 2 s and when the users have ended; OutFunc is
 * called from the users' threads meanwhile. After ParseTest (and any
 * ParseGeneralParam or SetProperty); a later RunTest on the same set runs
 * again and replaces the results. Returns 1 when at least one page ran,
 * whatever its result: failed pages count, so 1 does not mean success (read
 * the results or the report for that). In script mode only a request that
 * succeeded counts: 1 when at least one did. Returns 0 when the preparation
 * failed or no page ran (0 clients, or a stop before the first page
 * ended). */
DULP_EXPORT int32_t DULP_CALL RunTest(CTestSet* set);
/* Makes the summary report of the last run and hands it to writer, piece by
 * piece, with context; writer, context and summary are kept for the process
 * (see ResultsWriter). A NULL writer makes no report text and fills no
 * summary. summary, when not NULL, is filled as the report is made (see
 * RunSummary). With or without a writer, the test's name becomes the
 * projectname option, which the results file's name takes (outfile's %f).
 * After RunTest, before CleanKX, and before SaveResultsToFile, whose file the
 * report names. Returns 1 when a writer of the host's was given, else 0. */
DULP_EXPORT int32_t DULP_CALL SaveResults(CTestSet* set, void* context, ResultsWriter writer,
                                          RunSummary* summary);
/* Writes the results file: text (the host passes the summary report it got
 * from SaveResults, joined; NULL writes none), then the table of every
 * page's timing (default mode only), into reportdir under the name that
 * outfile makes, line feeds written as CR LF; appended to with
 * appendresult. Without reportdir nothing is written. A file that cannot be
 * written whole is removed, or with appendresult cut back to what it held,
 * and a message says so ("Failed to write results file: PATH (reason)...",
 * "Failed to open results file: PATH!"). After SaveResults, before CleanKX.
 * Returns 1 when the file was written whole or there was nothing to write,
 * 0 otherwise. */
DULP_EXPORT int32_t DULP_CALL SaveResultsToFile(CTestSet* set, const char* text);
/* Set the process-wide OutFunc or ProgressReporter and the context passed
 * back to it (see the callbacks above); they hold for every test set until
 * the next call. A NULL function restores the default: OutFunc's prints each
 * message on standard output, ProgressReporter's prints the progress through
 * OutFunc ("Request: 12/100\r"). A host sets them before RunTest. Both
 * return the context given. */
DULP_EXPORT void* DULP_CALL SetOutFunc(void* context, OutFunc func);
DULP_EXPORT void* DULP_CALL SetProgressReporter(void* context, ProgressReporter func);
/* text is "key=value", split at its first '='; otherwise as
 * ParseGeneralParam. Returns 1 when the option was set, 0 for a text without
 * '=' or what ParseGeneralParam refuses. */
DULP_EXPORT int32_t DULP_CALL SetProperty(CTestSet* set, const char* text);

#ifdef __cplusplus
}
#endif

#endif /* DULPCORE_H */
