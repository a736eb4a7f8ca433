// Run preparation and the release of the run data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "PrepareTestSupport.h"
#include "vuser/CResultRing.h"
#include "run/RunControl.h"
#include "run/RunPreparation.h"
#include "testlang/CPage.h"
#include "testlang/ParamList.h"
#include "testlang/SequenceItem.h"
#include "vuser/CSession.h"

namespace {

const char kShop[] =
    "[general]\n"
    "clients=3\n"
    "requests=4\n"
    "[testseq]\n"
    "home\n"
    "cart\n"
    "[home]\n"
    "id=x&$Seq(id,100,5)\n"
    "l=$list(a,b)\n"
    "[cart]\n"
    "$exportvar=sid,/sid=(\\d+)/,$1\n"
    "n=$Seq(n,7)\n"
    "[unsequenced]\n"
    "r=$rxname(/f_([a-z]+)/,$1),$Seq(r,50,2)\n";

// The parser refuses a sequence line that names no page; run preparation
// checks again, for lines that reach it all the same (a test sequence read in
// script mode, run once the script option is emptied, say). Such lines are
// added to the parsed lists here.
TEST(PrepareRun, MissingPagesAndEmptySequence) {
  struct Case {
    const char* text;
    SequenceItem* CTestSet::*list;  // gets a line naming `name`, when set
    int32_t CTestSet::*count;
    const char* name;
    const char* message;
  } cases[] = {
      {"[testseq]\nhome\n[home]\n", &CTestSet::initSeq, &CTestSet::initSeqCount, "nope",
       "Page nope not found!"},
      {"[testseq]\nhome\n[home]\n", &CTestSet::testSeq, &CTestSet::testSeqCount, "nope",
       "Page nope not found!"},
      {"[testseq]\nhome\n[home]\n", &CTestSet::finalSeq, &CTestSet::finalSeqCount, "nope",
       "Page nope not found!"},
      {"[general]\nscript=s.vbs\n[home]\n", &CTestSet::initSeq, &CTestSet::initSeqCount, "nope",
       "Page nope not found!"},
      {"[general]\nclients=2\n", nullptr, nullptr, nullptr, "Error: empty test sequence!"},
      {"[testseq]\nhome\n[home]\n", &CTestSet::testSeq, &CTestSet::testSeqCount, "Home",
       "Page Home not found!"},  // exact case
  };
  for (const Case& c : cases) {
    TestSetPtr set = ParsedTestSet(c.text);
    ASSERT_NE(set, nullptr) << c.text;
    if (c.list != nullptr) {
      SequenceItem* tail = LastSequenceItem((*set).*c.list);
      AppendSequenceItem((*set).*c.list, tail, c.name, 1);
      (*set).*c.count += 1;
    }
    CapturedMessages messages;
    EXPECT_EQ(set->PrepareRun(), 0) << c.text;
    ASSERT_EQ(messages.lines().size(), 1u) << c.text;
    EXPECT_EQ(messages.lines()[0], c.message);
    // The arrays stay for FreeRunData; there is no result storage.
    EXPECT_NE(set->sessions, nullptr);
    EXPECT_EQ(set->runLayout, kRunNoStorage);
    EXPECT_EQ(GetRunResults(set.get(), 0), nullptr);
  }
  // Script mode needs no test sequence.
  TestSetPtr script = ParsedTestSet("[general]\nscript=s.vbs\n");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->PrepareRun(), 1);
}

TEST(PrepareRun, UsersGetCopiesCountersAndTimings) {
  TestSetPtr set = ParsedTestSet(kShop);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->seqCounterCount, 4);
  CPage& home = set->pages.Find("home")->value;
  ASSERT_EQ(set->PrepareRun(), 1);
  EXPECT_EQ(home.params->RefCount(), 1 + 3);
  for (int32_t s = 0; s < 3; ++s) {
    CSession& user = set->sessions[s];
    EXPECT_EQ(user.index, s);
    EXPECT_EQ(user.pages.count, 3);  // the unsequenced page too
    ASSERT_NE(user.pages.Find("unsequenced"), nullptr);
    // Counters: Seq after a literal, list (not seeded), Seq without step,
    // and a Seq inside an rxname's value.
    EXPECT_EQ(user.seqCounters[0], 100 + 5 * s);
    EXPECT_EQ(user.seqCounters[1], 0);
    EXPECT_EQ(user.seqCounters[2], 7);
    EXPECT_EQ(user.seqCounters[3], 50 + 2 * s);
    // A copy with rules has a map of its own over the same rules.
    CPage& cart = user.pages.Find("cart")->value;
    CPage& definition = set->pages.Find("cart")->value;
    ASSERT_NE(cart.exportVars, nullptr);
    EXPECT_NE(cart.exportVars, definition.exportVars);
    EXPECT_EQ(cart.exportVars->Find("sid")->value, definition.exportVars->Find("sid")->value);
    // Default layout: 2 rows of 4 results, all not run; no stamps.
    ASSERT_NE(user.results.timings, nullptr);
    for (int k = 0; k < 2; ++k) {
      for (int j = 0; j < 4; ++j) EXPECT_EQ(user.results.timings[k][j], -255);
    }
    EXPECT_EQ(user.results.iterationTimes, nullptr);
    EXPECT_EQ(user.results.statMin, nullptr);
    EXPECT_EQ(user.results.resultRing, nullptr);
  }
  EXPECT_EQ(GetRunResults(set.get(), 2), set->sessions[2].results.timings);
  EXPECT_EQ(GetRunResults(set.get(), 3), nullptr);
  EXPECT_EQ(GetRunResults(set.get(), -1), nullptr);
  EXPECT_EQ(set->FreeRunData(), 0);
  EXPECT_EQ(home.params->RefCount(), 1);
  EXPECT_EQ(set->sessions, nullptr);
  EXPECT_EQ(set->threads, nullptr);
  EXPECT_EQ(set->FreeRunData(), 0);  // twice: nothing left
  EXPECT_EQ(GetRunResults(set.get(), 0), nullptr);
}

TEST(PrepareRun, Layouts) {
  TestSetPtr set = ParsedTestSet(kShop);
  ASSERT_NE(set, nullptr);
  set->timestamp = 1;
  ASSERT_EQ(set->PrepareRun(), 1);
  ASSERT_NE(set->sessions[0].results.iterationTimes, nullptr);
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(set->sessions[0].results.iterationTimes[j].start, 0);
    EXPECT_EQ(set->sessions[0].results.iterationTimes[j].end, 0);
  }

  set->nodetails = 1;
  std::snprintf(set->scriptfile, sizeof set->scriptfile, "s.vbs");  // aggregates win
  ASSERT_EQ(set->PrepareRun(), 1);  // a second run without CleanKX leaks nothing
  EXPECT_EQ(set->runLayout, kRunAggregates);
  const CSession& user = set->sessions[1];
  EXPECT_EQ(user.results.resultRing, nullptr);
  EXPECT_EQ(user.results.timings, nullptr);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(user.results.statMin[k], 2147483647);
    EXPECT_EQ(user.results.statMax[k], 0);
    EXPECT_EQ(user.results.statCount[k], 0);
    EXPECT_EQ(user.results.statSum[k], 0);
  }

  set->nodetails = 0;
  ASSERT_EQ(set->PrepareRun(), 1);
  EXPECT_EQ(set->runLayout, kRunResultRing);
  ASSERT_NE(set->sessions[2].results.resultRing, nullptr);
  EXPECT_EQ(set->sessions[2].results.resultRing->count, 0);
  EXPECT_EQ(set->sessions[2].results.timings, nullptr);
}

TEST(PrepareRun, EmptyDimensions) {
  TestSetPtr none = ParsedTestSet("[general]\nclients=0\n[home]\n");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->PrepareRun(), 1);
  EXPECT_EQ(none->runClients, 0);
  EXPECT_EQ(GetRunResults(none.get(), 0), nullptr);

  TestSetPtr zero = ParsedTestSet("[general]\nrequests=0\ntimestamp=1\n[home]\n");
  ASSERT_NE(zero, nullptr);
  ASSERT_EQ(zero->PrepareRun(), 1);
  ASSERT_NE(zero->sessions[0].results.timings, nullptr);
  EXPECT_NE(zero->sessions[0].results.timings[0], nullptr);  // an empty row
}

TEST(PrepareRun, OneTimeAdjustments) {
  struct Case {
    int32_t secure, port, log;
    const char* logdir;
    int32_t portAfter;
    const char* logdirAfter;
  } cases[] = {
      {1, 80, 1, "logs\\", 443, "logs"},
      {0, 80, 0, "logs\\", 80, "logs\\"},
      {1, 443, 1, "logs\\\\", 443, "logs\\"},  // one backslash only
      {1, 8080, 2, "logs/", 8080, "logs/"},
  };
  for (const Case& c : cases) {
    TestSetPtr set = ParsedTestSet("[home]\n");
    ASSERT_NE(set, nullptr);
    set->secure = c.secure;
    set->port = c.port;
    set->log = c.log;
    std::snprintf(set->logdir, sizeof set->logdir, "%s", c.logdir);
    ASSERT_EQ(set->PrepareRun(), 1);
    EXPECT_EQ(set->port, c.portAfter);
    EXPECT_STREQ(set->logdir, c.logdirAfter);
  }
}

TEST(PrepareRun, CountersAreZeroedAndKept) {
  TestSetPtr set = ParsedTestSet(kShop);
  ASSERT_NE(set, nullptr);
  set->statusCounts[200] = 5;
  set->errorCounts[1] = 2;
  ASSERT_EQ(set->PrepareRun(), 1);
  EXPECT_EQ(set->statusCounts[200], 0);
  EXPECT_EQ(set->errorCounts[1], 0);
  set->statusCounts[404] = 3;
  set->FreeRunData();
  EXPECT_EQ(set->statusCounts[404], 3);
}

// The dimensions are those of the preparation: later changes to the options
// change nothing that is read (ASan watches the reads).
TEST(PrepareRun, LaterOptionChangesAreNotRead) {
  TestSetPtr set = ParsedTestSet(kShop);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->PrepareRun(), 1);
  set->clients = 100;
  set->requests = 1000;
  set->nodetails = 1;
  std::snprintf(set->scriptfile, sizeof set->scriptfile, "late.vbs");
  int32_t** rows = static_cast<int32_t**>(GetRunResults(set.get(), 2));
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows[1][3], -255);
  EXPECT_EQ(GetRunResults(set.get(), 3), nullptr);
  EXPECT_EQ(set->FreeRunData(), 0);
}

// A run without iterations requests nothing, so it talks to no server.
TEST(RunTest, RunWithoutIterationsDoesNoPages) {
  TestSetPtr set = ParsedTestSet(kShop);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->SetOption("requests", "0"), 1);
  set->pagesDone = 9;
  set->abortFlag = 1;
  {
    // An abort that came before the run stops it in its preparation and is
    // consumed there.
    CapturedMessages stopped;
    EXPECT_EQ(RunTestSet(set.get()), 0);
    EXPECT_EQ(set->abortFlag, 0);
  }
  CapturedMessages messages;
  EXPECT_EQ(RunTestSet(set.get()), 0);
  // Only the default progress line, no message of the run's own.
  for (const std::string& line : messages.lines()) EXPECT_EQ(line, "Request: 0/0\r");
  EXPECT_EQ(set->abortFlag, 0);
  EXPECT_EQ(set->pagesDone, 0);
  EXPECT_NE(GetRunResults(set.get(), 0), nullptr);  // data stays readable
  EXPECT_EQ(RunTestSet(set.get()), 0);                // again, without CleanKX
  set->FreeRunData();
  set->FreeRunData();
}

TEST(RunResults, AggregatesAndScriptLists) {
  TestSetPtr set = ParsedTestSet(kShop);
  ASSERT_NE(set, nullptr);
  set->nodetails = 1;
  ASSERT_EQ(set->PrepareRun(), 1);
  // Page 0: a sum above 31 bits is halved together with its count.
  set->sessions[0].results.statSum[0] = 3000000000LL;
  set->sessions[0].results.statCount[0] = 1000;
  set->sessions[0].results.statMin[0] = 5;
  set->sessions[1].results.statMax[0] = 900;
  set->sessions[2].results.statSum[0] = 1000000000LL;
  set->sessions[2].results.statCount[0] = 600;
  auto* stats = static_cast<PageStats*>(GetRunResults(set.get(), 77));  // index unused
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats[0].min, 5);
  EXPECT_EQ(stats[0].max, 900);
  EXPECT_EQ(stats[0].sum, 2000000000);
  EXPECT_EQ(stats[0].count, 800);
  EXPECT_EQ(stats[1].min, 2147483647);
  EXPECT_EQ(stats[1].sum, 0);
  EXPECT_EQ(stats[1].count, 0);
  EXPECT_EQ(stats[1].max, 0);

  set->nodetails = 0;
  std::snprintf(set->scriptfile, sizeof set->scriptfile, "s.vbs");
  ASSERT_EQ(set->PrepareRun(), 1);
  CResultRing* ring = set->sessions[1].results.resultRing;
  for (int i = 0; i < 5; ++i) ring->Append(ResultEntry{"home", i * 100 - 2, 0, 0});
  auto* cell = static_cast<ScriptResultList*>(GetRunResults(set.get(), 1));
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ((*cell)[0], 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ((*cell)[i + 1], i * 100 - 2);
  EXPECT_EQ(ring->cursorIndex, 4);
  cell = static_cast<ScriptResultList*>(GetRunResults(set.get(), 0));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ((*cell)[0], 0);
  EXPECT_EQ(GetRunResults(set.get(), 3), nullptr);
}

TEST(RunResults, MemoryAmount) {
  struct Case {
    int32_t pages, requests, clients;
    int64_t bytes;
  } cases[] = {
      {5, 10, 20, 4000},
      {3, 1, 1, 12},
      {0, 5, 5, 0},
      {10, 100000, 100000, 400000000000LL},
      {3, 2147483647, 2147483647, 9223372036854775807LL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimingsMemoryAmount(c.pages, c.requests, c.clients), c.bytes) << c.pages;
  }
  EXPECT_EQ(TimingsMemoryOfText("[general]\nclients=20\nrequests=10\n[a]\n[b]\n[c]\n[d]\n[e]\n"),
            4000);
  EXPECT_EQ(TimingsMemoryOfText("[general]\nclients=7\n"), 0);
}

}  // namespace

namespace {

// AbortRun during a large preparation ends it at once: no run data, and the
// host is told why nothing ran.
TEST(RunTest, AbortDuringPreparationStopsIt) {
  TestSetPtr set = ParsedTestSet(kShop);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->SetOption("clients", "50"), 1);
  set->abortFlag = 1;  // as AbortRun from another thread after RunTest began
  CapturedMessages messages;
  EXPECT_EQ(set->PrepareRun(), 0);
  EXPECT_EQ(messages.lines(),
            std::vector<std::string>{"The run was stopped while it was being prepared."});
  EXPECT_EQ(set->sessions, nullptr);
  EXPECT_EQ(GetRunResults(set.get(), 0), nullptr);
  set->abortFlag = 0;
  EXPECT_EQ(set->PrepareRun(), 1);
  EXPECT_NE(set->sessions, nullptr);
}

// Timings above 256 MiB are named, with the option that avoids them, before
// they are made; the aggregates and the script results are never large
// before the run. Each case is stopped before any user's storage is made.
TEST(RunTest, LargeTimingsAreNamedBeforeTheyAreMade) {
  struct Case {
    const char* settings;
    const char* message;  // "" for none
  } cases[] = {
      {"clients=100\nrequests=1000000\n",
       "The run data take 762 MiB; nodetails=1 keeps them small."},
      // 2 x 33554430 cells and 2 row pointers: 256 MiB exactly is not above.
      {"clients=1\nrequests=33554430\n", ""},
      {"clients=1\nrequests=33554432\n",
       "The run data take 256 MiB; nodetails=1 keeps them small."},
      // The iteration stamps count: 228 MiB without them.
      {"clients=10\nrequests=3000000\n", ""},
      {"clients=10\nrequests=3000000\ntimestamp=1\n",
       "The run data take 457 MiB; nodetails=1 keeps them small."},
      {"clients=100\nrequests=1000000\nnodetails=1\n", ""},
      {"clients=100\nrequests=1000000\nscriptfile=shop.js\n", ""},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("[general]\n") + c.settings + "[a]\n[b]\n";
    TestSetPtr set = ParsedTestSet(text.c_str());
    ASSERT_NE(set, nullptr) << c.settings;
    set->abortFlag = 1;
    CapturedMessages messages;
    EXPECT_EQ(set->PrepareRun(), 0);
    std::vector<std::string> expected;
    if (c.message[0] != '\0') expected.push_back(c.message);
    expected.push_back("The run was stopped while it was being prepared.");
    EXPECT_EQ(messages.lines(), expected) << c.settings;
  }
}

}  // namespace
