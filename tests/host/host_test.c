/*
 * A third-party host in C: loads libdulpcore with dlopen, looks up all 20
 * exports with dlsym and drives them in the order a host uses them.
 * Usage: host_test PATH-TO-LIBDULPCORE. Exit status 0 when every check held.
 */
#include <ctype.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "include/dulpcore.h"

/* The exports, typed from the public header's prototypes. */
static struct {
  /* __typeof__ gives each slot the pointer type of the header's prototype, so every call made
     through dulp is checked against the public declarations. */
  __typeof__(&AbortRun) AbortRun;
  __typeof__(&Calculate3DArrayMemoryAmount) Calculate3DArrayMemoryAmount;
  __typeof__(&CleanKX) CleanKX;
  __typeof__(&CleanupKX) CleanupKX;
  __typeof__(&CreateTestSet) CreateTestSet;
  __typeof__(&FreeTestSet) FreeTestSet;
  __typeof__(&GetCoreVersion) GetCoreVersion;
  __typeof__(&GetInfo) GetInfo;
  __typeof__(&GetResults) GetResults;
  __typeof__(&GetTestInfo) GetTestInfo;
  __typeof__(&InitKX) InitKX;
  __typeof__(&ParseCommandLine) ParseCommandLine;
  __typeof__(&ParseGeneralParam) ParseGeneralParam;
  __typeof__(&ParseTest) ParseTest;
  __typeof__(&RunTest) RunTest;
  __typeof__(&SaveResults) SaveResults;
  __typeof__(&SaveResultsToFile) SaveResultsToFile;
  __typeof__(&SetOutFunc) SetOutFunc;
  __typeof__(&SetProgressReporter) SetProgressReporter;
  __typeof__(&SetProperty) SetProperty;
} dulp;

/* Counts the failed checks; main exits with 1 while it is nonzero. */
static int failures = 0;

static void check(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    failures++;
  }
}

/* The messages OutFunc received since the last take, joined by '|'. */
static char received[8192];
/* The number of messages in received, which lets took tell one empty message apart from no message
   at all. */
static int receivedCount = 0;
/* Only the address is used: it is the context given to SetOutFunc and SetProgressReporter. */
static int hostContext = 0;
/* Set once CollectMessage sees any other context; main tests it after every message-producing call
   has run. */
static int wrongContext = 0;

/* Appends each message to received, with '|' between messages. snprintf stops at the end of the
   8192-byte buffer instead of writing past it. */
static int32_t CollectMessage(void* context, const char* text) {
  if (context != &hostContext) wrongContext = 1;
  size_t used = strlen(received);
  snprintf(received + used, sizeof(received) - used, "%s%s", receivedCount > 0 ? "|" : "", text);
  receivedCount++;
  return 1;
}

/* Does nothing; it only has to be a reporter that SetProgressReporter can take. */
static void ProgressIgnored(void* context, int32_t done, int32_t total) {
  (void)context;
  (void)done;
  (void)total;
}

/* A writer that drops the text; passing it is enough to make SaveResults return 1. */
static int32_t WriterIgnored(void* context, const char* text) {
  (void)context;
  (void)text;
  return 0;
}

/* 1 when exactly `expected` was received since the last call (the empty
 * text: nothing at all), then forgets it. */
static int took(const char* expected) {
  /* Matches only when the text is equal and the count agrees. With an expected "" it also demands
     that no message came, so a single empty message fails the check. */
  int same = strcmp(received, expected) == 0 && (receivedCount > 0) == (expected[0] != '\0');
  if (!same) fprintf(stderr, "  received \"%s\", expected \"%s\"\n", received, expected);
  /* The reset happens whether or not the check matched, so each check sees only the messages of
     its own calls. */
  received[0] = '\0';
  receivedCount = 0;
  return same;
}

/* Looks every export up by name; dlsym's object pointer is stored through
 * the function pointer's address, as POSIX suggests. */
static int LoadExports(void* library) {
  /* Each slot is the address of a member of dulp, cast to void** so that dlsym's result can be
     stored into it. */
  const struct {
    const char* name;
    void** slot;
  } exports[] = {
      {"AbortRun", (void**)&dulp.AbortRun},
      {"Calculate3DArrayMemoryAmount", (void**)&dulp.Calculate3DArrayMemoryAmount},
      {"CleanKX", (void**)&dulp.CleanKX},
      {"CleanupKX", (void**)&dulp.CleanupKX},
      {"CreateTestSet", (void**)&dulp.CreateTestSet},
      {"FreeTestSet", (void**)&dulp.FreeTestSet},
      {"GetCoreVersion", (void**)&dulp.GetCoreVersion},
      {"GetInfo", (void**)&dulp.GetInfo},
      {"GetResults", (void**)&dulp.GetResults},
      {"GetTestInfo", (void**)&dulp.GetTestInfo},
      {"InitKX", (void**)&dulp.InitKX},
      {"ParseCommandLine", (void**)&dulp.ParseCommandLine},
      {"ParseGeneralParam", (void**)&dulp.ParseGeneralParam},
      {"ParseTest", (void**)&dulp.ParseTest},
      {"RunTest", (void**)&dulp.RunTest},
      {"SaveResults", (void**)&dulp.SaveResults},
      {"SaveResultsToFile", (void**)&dulp.SaveResultsToFile},
      {"SetOutFunc", (void**)&dulp.SetOutFunc},
      {"SetProgressReporter", (void**)&dulp.SetProgressReporter},
      {"SetProperty", (void**)&dulp.SetProperty},
  };
  int found = 1;
  for (size_t i = 0; i < sizeof(exports) / sizeof(exports[0]); i++) {
    *exports[i].slot = dlsym(library, exports[i].name);
    /* A missing symbol is reported with dlerror's text, but the loop goes on, so one run names
       every missing export. */
    if (*exports[i].slot == NULL) {
      fprintf(stderr, "FAILED: dlsym %s: %s\n", exports[i].name, dlerror());
      found = 0;
    }
  }
  /* Ties the table to the 20 members of dulp, so an entry lost from the table is noticed. */
  check(sizeof(exports) / sizeof(exports[0]) == 20, "all 20 exports are looked up");
  return found;
}

/* Runs ParseTest with the default OutFunc and returns what reached stdout. */
static void ParseTestToStdout(CTestSet* set, char* out, size_t size) {
  int pipeEnds[2];
  out[0] = '\0';
  if (pipe(pipeEnds) != 0) return;
  /* Flushing before the descriptors are swapped keeps text already buffered for the real stdout
     out of the pipe. */
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  /* Until the saved descriptor is put back, everything written to stdout goes into the pipe. */
  dup2(pipeEnds[1], STDOUT_FILENO);
  /* The value x is refused, so ParseTest emits exactly one message through the default OutFunc. */
  dulp.ParseTest(set, "first", "clients=x\n");
  /* This flush pushes that message into the pipe before stdout is restored. */
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  /* Once every write end is closed, read returns at once with what the pipe holds, or 0 if nothing
     came, instead of waiting. */
  close(pipeEnds[1]);
  ssize_t n = read(pipeEnds[0], out, size - 1);
  /* A failed read, with n below 0, leaves an empty string. */
  out[n > 0 ? n : 0] = '\0';
  close(pipeEnds[0]);
}

static int VersionLooksRight(const char* v) {
  /* Three-letter month abbreviations laid end to end; month m starts at offset 3*m. */
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  /* Exactly 20 characters: a 9-character prefix, the month at 9 to 11, a blank, a two-character
     day at 13 to 14 whose first may be a blank, a blank, and four digits at 16 to 19. */
  if (strlen(v) != 20 || strncmp(v, "3.0 date ", 9) != 0) return 0;
  int month = 0;
  for (int m = 0; m < 12; m++) month |= strncmp(v + 9, months + 3 * m, 3) == 0;
  int day = v[12] == ' ' && (v[13] == ' ' || isdigit((unsigned char)v[13])) &&
            isdigit((unsigned char)v[14]) && v[15] == ' ';
  int year = 1;
  for (int i = 16; i < 20; i++) year &= isdigit((unsigned char)v[i]) != 0;
  return month && day && year;
}

static void CheckOptions(CTestSet* set) {
  /* Keys match case-sensitively. "Clients" is unknown and gives 0 with no message, while a known
     key with a bad value gives 0 with a message. */
  check(dulp.ParseGeneralParam(set, "clients", "5") == 1 && took(""), "clients=5 is set");
  check(dulp.ParseGeneralParam(set, "Clients", "6") == 0 && took(""),
        "a key in another case is unknown, with no message");
  /* The refused -1 leaves clients at 5, the value CheckInfo then reads. */
  check(dulp.ParseGeneralParam(set, "clients", "-1") == 0 &&
            took("Integer number expected as a value of clients"),
        "clients=-1 is refused with the integer message");
  check(dulp.ParseGeneralParam(set, "objectiveid", "9") == 1, "objectiveid=9 is set");
  check(dulp.SetProperty(set, "delay=100") == 1 && took(""), "SetProperty delay=100");
  /* A property text without '=' gives 0 and no message. */
  check(dulp.SetProperty(set, "delay") == 0 && took(""), "SetProperty without '=' gives 0");
  check(dulp.SetProperty(set, "uri=/a=b") == 1 && took(""), "SetProperty uri=/a=b");
  check(dulp.SetProperty(set, "method=PUT") == 0 &&
            took("Only GET or POST expected as a value of method"),
        "SetProperty method=PUT is refused");
}

static void CheckInfo(CTestSet* set) {
  TestInfo info;
  /* The 0x5a fill means each checked field must have been written by GetInfo and is not right by
     chance. */
  memset(&info, 0x5a, sizeof(info));
  check(dulp.GetInfo(set, &info) == 1, "GetInfo returns 1");
  check(info.clients == 5 && info.iterations == 1 && info.pages == 0 && info.nodetails == 0 &&
            info.objectiveid == 9,
        "GetInfo fills the options");
  /* Holds only where pointers are 8 bytes. */
  check(sizeof(info.pageNames) == 8, "pageNames is a 64-bit pointer");
  check(dulp.ParseGeneralParam(set, "scriptfile", "s.vbs") == 1, "scriptfile is set");
  /* With a scriptfile set, GetInfo reports -1 iterations and a single page. */
  check(dulp.GetInfo(set, &info) == 1 && info.iterations == -1 && info.pages == 1,
        "GetInfo in script mode: -1 iterations, 1 page");
  check(dulp.ParseGeneralParam(set, "scriptfile", "") == 1, "scriptfile is emptied");

  int32_t value = 77;
  /* GetTestInfo stores its first argument through the pointer, replacing the 77. */
  dulp.GetTestInfo(0, &value);
  check(value == 0, "GetTestInfo with 0 stores 0");
}

/* The run and report exports on a test set with nothing to run. */
static void CheckRunExportsWithoutATest(CTestSet* set) {
  /* These are arrays rather than literals because ParseCommandLine writes into its arguments.
     argv[0] is skipped, so only "-a=1" and "-x" are parsed. */
  char prog[] = "prog", arg[] = "-a=1", bad[] = "-x";
  char* argv[] = {prog, arg, NULL};
  check(dulp.ParseCommandLine(set, 2, argv) == 1 && took(""),
        "ParseCommandLine: a variable, 1 and no message");
  char* badv[] = {prog, bad, NULL};
  check(dulp.ParseCommandLine(set, 2, badv) == 0 && took("Invalid command line option -x!"),
        "ParseCommandLine: an argument without '=' is refused");
  /* With no pages RunTest returns 0 and passes on the preparation's message. It also lowers the
     abort flag that main's two AbortRun calls left raised, so this AbortRun returns 0. */
  check(dulp.RunTest(set) == 0 && took("Error: empty test sequence!"),
        "RunTest without a test sequence: 0 and the preparation's message");
  check(dulp.AbortRun(set) == 0, "RunTest zeroed the abort flag");
  check(dulp.GetResults(set, 0) == NULL && took(""), "GetResults without run data: NULL");

  RunSummary summary;
  /* With a NULL writer SaveResults returns 0 silently; with WriterIgnored it returns 1 even though
     nothing ran. */
  memset(&summary, 0x33, sizeof(summary));
  check(dulp.SaveResults(set, NULL, NULL, &summary) == 0 && took(""),
        "SaveResults without a writer: nothing, no message");
  check(dulp.SaveResults(set, NULL, WriterIgnored, &summary) == 1,
        "SaveResults with a host writer: 1");
  /* Without a reportdir no file is written, yet the call returns 1. */
  check(dulp.SaveResultsToFile(set, "report") == 1 && took(""),
        "SaveResultsToFile without reportdir: 1, nothing written");
  check(dulp.ParseGeneralParam(set, "reportdir", "/nonexistent-dir") == 1, "reportdir is set");
  /* The failing path is built from the reportdir, the server localhost, and clients x iterations,
     5x1. */
  check(dulp.SaveResultsToFile(set, "report") == 0 &&
            took("Failed to open results file: /nonexistent-dir/localhost-5x1.xls (No such file or "
                 "directory)!"),
        "SaveResultsToFile into a missing directory: message and 0");
  check(dulp.CleanKX(set) == 0 && took(""), "CleanKX returns 0");
}

/* Five test-sequence pages, 10 requests, 20 clients. */
static const char kShopTest[] =
    "clients=20\nrequests=10\n[header]\nX-Test: 1\n[initseq]\nhome(q=1)\n"
    "[home]\n$fail=!/Welcome/\nid=$Seq(n,1)&$NRand(1,9)\n[list]\n$exportvar=v,/v=(\\d+)/,$1\n"
    "[cart]\n$content=<<END\nitem=$LRand(a,b)\nEND\n[pay]\n$images=a.gif\n[bye]\n";

/* [header] and [initseq] are not test-sequence pages: GetInfo counts only the five from [home] to
   [bye]. */
static void CheckParse(void) {
  CTestSet* set = dulp.CreateTestSet(0);
  check(set != NULL, "CreateTestSet for the parse checks");
  if (set == NULL) return;
  check(dulp.ParseTest(set, "shop", kShopTest) == 1 && took(""), "ParseTest: 1, no message");
  TestInfo info;
  memset(&info, 0x5a, sizeof(info));
  check(dulp.GetInfo(set, &info) == 1 && info.clients == 20 && info.iterations == 10 &&
            info.pages == 5,
        "GetInfo after ParseTest: clients, iterations, pages");
  static const char* const names[] = {"home", "list", "cart", "pay", "bye"};
  int same = info.pages == 5 && info.pageNames != NULL;
  for (int i = 0; same && i < 5; i++) same = strcmp(info.pageNames[i], names[i]) == 0;
  check(same, "GetInfo names the test-sequence pages in order");
  /* Page names must be unique across ParseTest calls on one set. The message is prefixed with the
     source name and line, "again:1". */
  check(dulp.ParseTest(set, "again", "[home]\n") == 0 &&
            took("again:1: Duplicate page definition: home"),
        "a second ParseTest with an existing page: 0 and its message");
  dulp.FreeTestSet(set);

  /* A parse that fails half-way leaves a test set that frees cleanly. */
  set = dulp.CreateTestSet(0);
  /* With a NULL source name the message has no name:line prefix. Page [a] was read before [b]
     failed, so FreeTestSet is run on a partly filled set. */
  check(set != NULL && dulp.ParseTest(set, NULL, "[a]\nv=$Seq(s)\n[b]\nw=$RegExp(/(/,$1)\n") == 0 &&
            took("Invalid regular expression for regexp parameter: /(/ (unclosed group at 1)"),
        "a failed ParseTest: 0 and its message");
  dulp.FreeTestSet(set);

  /* 4000 = 5 pages x 10 requests x 20 clients x 4 bytes. */
  check(dulp.Calculate3DArrayMemoryAmount(kShopTest) == 4000 && took(""),
        "Calculate3DArrayMemoryAmount: 5 pages x 10 requests x 20 clients x 4 bytes");
  /* A text the parser refuses gives 0. Here the blank around '=' keeps clients from being read as
     an integer, as the message shows. */
  check(dulp.Calculate3DArrayMemoryAmount("clients = 5\n") == 0 &&
            took("Integer number expected as a value of clients"),
        "Calculate3DArrayMemoryAmount of a refused text: 0 and the parser's message");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH-TO-LIBDULPCORE\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than at
     a first call. RTLD_LOCAL keeps the library's symbols out of the global namespace. */
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "FAILED: dlopen: %s\n", dlerror());
    return 1;
  }
  /* Every later call goes through dulp, so nothing is called if any export is missing. */
  if (!LoadExports(library)) return 1;

  check(dulp.InitKX(0, 0) == 0, "InitKX returns 0");
  char version[32];
  /* The '#' fill shows that exactly 20 characters and a NUL at index 20 are written. */
  memset(version, '#', sizeof(version));
  check(dulp.GetCoreVersion(version) == 20 && version[20] == '\0' && VersionLooksRight(version),
        "GetCoreVersion writes \"3.0 date Mmm dd yyyy\"");

  CTestSet* set = dulp.CreateTestSet(0);
  check(set != NULL, "CreateTestSet gives a test set");
  if (set == NULL) return 1;

  char out[256];
  ParseTestToStdout(set, out, sizeof(out));
  /* Before SetOutFunc, each message goes to stdout as "name:line: text" followed by a newline. */
  check(strcmp(out, "first:1: Integer number expected as a value of clients\n") == 0,
        "before SetOutFunc messages go to standard output, each on a line");

  /* SetOutFunc and SetProgressReporter each return the context they were given. */
  check(dulp.SetOutFunc(&hostContext, CollectMessage) == &hostContext,
        "SetOutFunc returns its context");
  check(dulp.SetProgressReporter(&hostContext, ProgressIgnored) == &hostContext,
        "SetProgressReporter returns its context");

  CheckOptions(set);
  CheckInfo(set);
  check(dulp.AbortRun(set) == 0, "the first AbortRun returns 0");
  check(dulp.AbortRun(set) == 1, "the second AbortRun returns 1");
  CheckRunExportsWithoutATest(set);
  CheckParse();
  /* Covers every message collected so far, from CheckOptions through CheckParse. */
  check(!wrongContext, "OutFunc always gets the host's context");

  /* FreeTestSet accepts NULL. */
  dulp.FreeTestSet(NULL);
  dulp.FreeTestSet(set);
  check(dulp.CleanupKX() == 0, "the first CleanupKX returns 0");
  /* A second CleanupKX, with no InitKX left to undo, returns -1. */
  check(dulp.CleanupKX() == -1, "CleanupKX without a start-up returns -1");
  /* Both callbacks are cleared before the library is closed. */
  dulp.SetOutFunc(NULL, NULL);
  dulp.SetProgressReporter(NULL, NULL);
  dlclose(library);

  if (failures == 0) printf("host: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
