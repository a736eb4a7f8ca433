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
 * RunTest; total is -1 in script mode. A run with a maxtime limit (outside
 * script mode) reports time instead: done is the seconds since the users
 * started and total is -(maxtime + 1), so -total - 1 is the limit in seconds.
 * While the users are still being started delaystart apart, a start that
 * lasts longer than one report interval is reported with done the negated
 * number of users started so far and total the number of users.
 * ResultsWriter receives the summary
 * report piece by piece inside SaveResults; its result is ignored. */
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
  PAGE_RESULT_TIMEOUT = -4,
  PAGE_RESULT_NOT_RUN = -255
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

/* GetResults with nodetails: one per test-sequence page. sum and count are
 * halved together until the sum fits in 31 bits. */
typedef struct PageStats {
  int32_t min; /* 2147483647 when nothing was recorded */
  int32_t sum; /* microseconds */
  int32_t count;
  int32_t max; /* 0 when nothing was recorded */
} PageStats;

/* Filled by SaveResults when the host passes one and gives a writer. */
typedef struct RunSummary {
  int32_t pagesPerSecond; /* x 1000 */
  int32_t timePerPage;    /* microseconds */
  double serverBandwidth; /* bytes per millisecond */
  double userBandwidth;   /* serverBandwidth / clients */
  int32_t pagesMade;
  int32_t errors;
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

DULP_EXPORT int32_t DULP_CALL AbortRun(CTestSet* set);
DULP_EXPORT int64_t DULP_CALL Calculate3DArrayMemoryAmount(const char* text);
DULP_EXPORT int32_t DULP_CALL CleanKX(CTestSet* set);
DULP_EXPORT int32_t DULP_CALL CleanupKX(void);
DULP_EXPORT CTestSet* DULP_CALL CreateTestSet(int32_t unused);
DULP_EXPORT void DULP_CALL FreeTestSet(CTestSet* set);
/* Writes "3.0 date Mmm dd yyyy" (20 characters and a terminator) into a
 * buffer of at least 21 bytes; returns 20. */
DULP_EXPORT int32_t DULP_CALL GetCoreVersion(char* buffer);
/* Returns 1 when info was filled, 0 otherwise. */
DULP_EXPORT int32_t DULP_CALL GetInfo(CTestSet* set, TestInfo* info);
DULP_EXPORT void* DULP_CALL GetResults(CTestSet* set, int32_t index);
/* Stores value in *out. */
DULP_EXPORT void DULP_CALL GetTestInfo(int32_t value, int32_t* out);
/* Starts the sockets layer; returns 0. */
DULP_EXPORT int32_t DULP_CALL InitKX(int32_t unused1, int32_t unused2);
DULP_EXPORT int32_t DULP_CALL ParseCommandLine(CTestSet* set, int32_t argc, char** argv);
DULP_EXPORT int32_t DULP_CALL ParseGeneralParam(CTestSet* set, const char* key, const char* value);
/* Parses a test text; 1 when all of it was read. A refusal sends one message
 * naming the place and the reason, "<name>:<line>: <reason>" when a name is
 * given (a refusal in an included file names that file's path). */
DULP_EXPORT int32_t DULP_CALL ParseTest(CTestSet* set, const char* name, const char* text);
DULP_EXPORT int32_t DULP_CALL RunTest(CTestSet* set);
/* Returns 1 when a report was produced, 0 otherwise. */
DULP_EXPORT int32_t DULP_CALL SaveResults(CTestSet* set, void* context, ResultsWriter writer,
                                          RunSummary* summary);
/* Returns 1 when done (nothing to write included), 0 otherwise. */
DULP_EXPORT int32_t DULP_CALL SaveResultsToFile(CTestSet* set, const char* text);
/* A NULL function restores the default. Both return the context given. */
DULP_EXPORT void* DULP_CALL SetOutFunc(void* context, OutFunc func);
DULP_EXPORT void* DULP_CALL SetProgressReporter(void* context, ProgressReporter func);
/* text is "key=value"; returns 1 when the option was set. */
DULP_EXPORT int32_t DULP_CALL SetProperty(CTestSet* set, const char* text);

#ifdef __cplusplus
}
#endif

#endif /* DULPCORE_H */
