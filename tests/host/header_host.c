/*
 * A host written from the public header alone, in strict C: it includes
 * nothing of the engine but <dulpcore.h>, links libdulpcore and runs a test
 * against a web server, checking what the header's comments promise.
 * Usage: header_host PORT REPORTDIR, where PORT serves /index.html (200)
 * and nothing at /missing.html (404). Exit status 0 when every check held.
 */
#define _POSIX_C_SOURCE 200809L

#include <dulpcore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    failures++;
  }
}

/* The last message OutFunc received, and how many came. */
static char lastMessage[512];
static int messages = 0;

static int32_t KeepMessage(void* context, const char* text) {
  (void)context;
  snprintf(lastMessage, sizeof(lastMessage), "%s", text);
  messages++;
  return 0;
}

static int progressCalls = 0;

static void CountProgress(void* context, int32_t done, int32_t total) {
  (void)done;
  (void)total;
  if (context == &progressCalls) progressCalls++;
}

/* The report as SaveResults hands it over, piece by piece. */
static char report[65536];

static int32_t KeepReport(void* context, const char* text) {
  (void)context;
  size_t used = strlen(report);
  snprintf(report + used, sizeof(report) - used, "%s", text);
  return 0;
}

/* Two pages: one the server serves, one it answers with 404. */
static const char kTest[] =
    "[general]\n"
    "projectname=header\n"
    "server=127.0.0.1\n"
    "port=$gvar(port)\n"
    "clients=2\n"
    "requests=3\n"
    "[home]\n"
    "$uri=/index.html\n"
    "[missing]\n"
    "$uri=/missing.html\n";

/* Only the page the server does not have: every page of the run fails. */
static const char kFailingTest[] =
    "server=127.0.0.1\nport=$gvar(port)\nclients=1\nrequests=2\n[missing]\n$uri=/missing.html\n";

/* A test set with the port variable given as the command line would. argv[0]
 * is a program name that looks like a malformed variable: it is skipped. */
static CTestSet* NewTest(const char* port, const char* text) {
  CTestSet* set = CreateTestSet(0);
  check(set != NULL, "CreateTestSet gives a set");
  if (set == NULL) return NULL;
  char program[] = "-no-equals-sign";
  char variable[64];
  snprintf(variable, sizeof(variable), "-port=%s", port);
  char* argv[] = {program, variable, NULL};
  check(ParseCommandLine(set, 2, argv) == 1, "ParseCommandLine skips argv[0]");
  check(strcmp(variable, "-port") == 0, "ParseCommandLine splits the variable in place");
  check(ParseTest(set, "header", text) == 1, "ParseTest reads the test");
  return set;
}

static void CheckRun(const char* port, const char* reportDir) {
  CTestSet* set = NewTest(port, kTest);
  if (set == NULL) return;
  check(ParseGeneralParam(set, "reportdir", reportDir) == 1, "ParseGeneralParam sets reportdir");
  check(ParseGeneralParam(set, "nosuchoption", "1") == 0, "ParseGeneralParam: unknown key, 0");
  check(GetResults(set, 0) == NULL, "GetResults before RunTest: NULL");

  check(RunTest(set) == 1, "RunTest: 1, a page ran");
  check(progressCalls > 0, "the ProgressReporter was called inside RunTest");

  TestInfo info;
  check(GetInfo(set, &info) == 1 && info.clients == 2 && info.iterations == 3 && info.pages == 2,
        "GetInfo: 2 clients, 3 iterations, 2 pages");
  check(info.pageNames != NULL && strcmp(info.pageNames[0], "home") == 0 &&
            strcmp(info.pageNames[1], "missing") == 0,
        "GetInfo names the pages");
  for (int32_t user = 0; user < info.clients; user++) {
    PageResult* const* rows = (PageResult* const*)GetResults(set, user);
    check(rows != NULL, "GetResults of each user from 0");
    if (rows == NULL) continue;
    for (int32_t j = 0; j < info.iterations; j++) {
      check(rows[0][j] >= 0, "the served page has a time");
      check(rows[1][j] == PAGE_RESULT_HTTP_ERROR, "the 404 page is an HTTP error");
    }
  }
  check(GetResults(set, info.clients) == NULL && GetResults(set, -1) == NULL,
        "GetResults past the end: NULL");

  RunSummary summary;
  memset(&summary, 0, sizeof(summary));
  report[0] = '\0';
  check(SaveResults(set, NULL, KeepReport, &summary) == 1, "SaveResults with a writer: 1");
  check(summary.pagesMade == 12 && summary.errors == 6, "RunSummary: 12 pages made, 6 errors");
  check(strstr(report, "Total pages made:\t12\n") != NULL, "the report counts 12 pages made");
  check(SaveResultsToFile(set, report) == 1, "SaveResultsToFile: 1");
  char path[1024];
  snprintf(path, sizeof(path), "%s/header-127.0.0.1-2x3.xls", reportDir);
  FILE* file = fopen(path, "rb");
  check(file != NULL, "the results file is where reportdir and outfile put it");
  if (file != NULL) {
    char line[256];
    check(fgets(line, sizeof(line), file) != NULL && strlen(line) >= 2 &&
              strcmp(line + strlen(line) - 2, "\r\n") == 0,
          "the results file's lines end in CR LF");
    fclose(file);
  }

  check(CleanKX(set) == 0, "CleanKX: 0");
  check(GetResults(set, 0) == NULL, "GetResults after CleanKX: NULL");
  FreeTestSet(set);
}

/* RunTest's 1 is no verdict: a run whose every page failed returns it too. */
static void CheckFailedRun(const char* port) {
  CTestSet* set = NewTest(port, kFailingTest);
  if (set == NULL) return;
  check(RunTest(set) == 1, "RunTest: 1 also when every page failed");
  PageResult* const* rows = (PageResult* const*)GetResults(set, 0);
  check(rows != NULL && rows[0][0] == PAGE_RESULT_HTTP_ERROR &&
            rows[0][1] == PAGE_RESULT_HTTP_ERROR,
        "both pages failed");
  CleanKX(set);
  FreeTestSet(set);
}

/* A script whose every request fails: in script mode only a request that
 * succeeded is a page done, so RunTest returns 0. */
static const char kFailingScript[] =
    "server=127.0.0.1\nport=$gvar(port)\nclients=1\nscriptfile=$inline.js\n"
    "[missing]\n$uri=/missing.html\n"
    "[script]\ndulp.Request(\"missing\");\ndulp.Request(\"missing\");\n[/script]\n";

static void CheckFailedScriptRun(const char* port) {
  CTestSet* set = NewTest(port, kFailingScript);
  if (set == NULL) return;
  check(RunTest(set) == 0, "RunTest in script mode: 0 when no request succeeded");
  int32_t* const* cell = (int32_t* const*)GetResults(set, 0);
  check(cell != NULL && *cell != NULL && (*cell)[0] == 2 && (*cell)[1] == PAGE_RESULT_HTTP_ERROR &&
            (*cell)[2] == PAGE_RESULT_HTTP_ERROR,
        "GetResults in script mode: the count, then both failed results");
  CleanKX(set);
  FreeTestSet(set);
}

/* An AbortRun before RunTest ends that run at once; the run clears it. */
static void CheckAbortBeforeRun(const char* port) {
  CTestSet* set = NewTest(port, kTest);
  if (set == NULL) return;
  check(AbortRun(set) == 0, "the first AbortRun: 0");
  check(AbortRun(set) == 1, "AbortRun while the flag is up: 1");
  check(RunTest(set) == 0, "RunTest after AbortRun runs no page: 0");
  check(AbortRun(set) == 0, "the run cleared the flag");
  FreeTestSet(set);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PORT REPORTDIR\n", argv[0]);
    return 2;
  }
  check(InitKX(0, 0) == 0, "InitKX: 0");
  SetOutFunc(NULL, KeepMessage);
  SetProgressReporter(&progressCalls, CountProgress);

  check(Calculate3DArrayMemoryAmount("clients=2\nrequests=3\n[home]\n[missing]\n") == 2 * 4 * 3 * 2,
        "Calculate3DArrayMemoryAmount: pages x 4 x requests x clients");
  CheckRun(argv[1], argv[2]);
  CheckFailedRun(argv[1]);
  CheckFailedScriptRun(argv[1]);
  CheckAbortBeforeRun(argv[1]);

  int32_t value = 0;
  GetTestInfo(41, &value);
  check(value == 41, "GetTestInfo stores the value");
  SetOutFunc(NULL, NULL);
  SetProgressReporter(NULL, NULL);
  check(CleanupKX() == 0, "CleanupKX: 0");
  if (failures != 0 && messages > 0) fprintf(stderr, "last message: %s\n", lastMessage);
  if (failures == 0) printf("header host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
