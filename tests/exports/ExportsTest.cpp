// The exports as far as the engine interface does their work.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "../engine/MessageCapture.h"
#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "platform/Sockets.h"

namespace {

// Each test gets its own test set, made by CreateTestSet(0) in SetUp and released by FreeTestSet
// in TearDown. The messages member collects what the engine reports during the test, so a test can
// check the text of an error or that nothing was said.
class ExportsTest : public ::testing::Test {
 protected:
  // SetUp runs before every test body, so set is ready in each one. TearDown still runs when an
  // ASSERT ends a test early.
  void SetUp() override { set = CreateTestSet(0); }
  void TearDown() override { FreeTestSet(set); }

  MessageCapture messages;
  CTestSet* set = nullptr;
};

TEST_F(ExportsTest, CoreVersionIsTheNumberAndTheBuildDate) {
  char buffer[32];
  // Prefilling with '#' shows how far GetCoreVersion writes: the NUL at index 20 and the untouched
  // '#' at 21 prove it writes exactly the 20 characters it returns, plus the terminator.
  std::memset(buffer, '#', sizeof(buffer));
  ASSERT_EQ(GetCoreVersion(buffer), 20);
  EXPECT_EQ(buffer[20], '\0');
  EXPECT_EQ(buffer[21], '#');
  std::string text(buffer);
  // The 9-character prefix plus the 11 characters of __DATE__ make up the returned 20.
  EXPECT_EQ(text.substr(0, 9), "3.0 date ");
  EXPECT_EQ(text.substr(9), __DATE__);
  // "Mmm dd yyyy": a month, a day padded with a blank, a four-digit year.
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text[9])));
  // Offsets count from 9: the month at 9–11, a blank at 12, the day at 13–14, a blank at 15 and
  // the year at 16–19.
  EXPECT_EQ(text[12], ' ');
  EXPECT_EQ(text[15], ' ');
  for (int i = 16; i < 20; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[i])));
}

TEST_F(ExportsTest, GetTestInfoStoresTheValue) {
  // out starts at 99 so that a stored 0 can be told apart from a value left alone.
  int32_t out = 99;
  GetTestInfo(0, &out);
  EXPECT_EQ(out, 0);
  GetTestInfo(-7, &out);
  EXPECT_EQ(out, -7);
}

TEST_F(ExportsTest, GetInfoReportsTheOptions) {
  ASSERT_EQ(ParseGeneralParam(set, "clients", "7"), 1);
  ASSERT_EQ(ParseGeneralParam(set, "requests", "3"), 1);
  ASSERT_EQ(ParseGeneralParam(set, "nodetails", "1"), 1);
  ASSERT_EQ(ParseGeneralParam(set, "objectiveid", "11"), 1);
  TestInfo info;
  // Filling with 0x5a makes any field GetInfo failed to set show up as a wrong value, not as a
  // lucky zero.
  std::memset(&info, 0x5a, sizeof(info));
  EXPECT_EQ(GetInfo(set, &info), 1);
  EXPECT_EQ(info.clients, 7);
  EXPECT_EQ(info.iterations, 3);
  // With no script, pages stays 0 while iterations reports the requests option.
  EXPECT_EQ(info.pages, 0);
  EXPECT_EQ(info.nodetails, 1);
  EXPECT_EQ(info.objectiveid, 11);

  // Script mode: iterations -1 and one page.
  ASSERT_EQ(ParseGeneralParam(set, "script", "t.js"), 1);
  // The same info is refilled; the script option overrides requests=3 and gives iterations -1 and
  // pages 1.
  EXPECT_EQ(GetInfo(set, &info), 1);
  EXPECT_EQ(info.iterations, -1);
  EXPECT_EQ(info.pages, 1);
  // A null destination makes GetInfo return 0.
  EXPECT_EQ(GetInfo(set, nullptr), 0);
}

// AbortRun sets abortFlag to 1 and returns its earlier value, so the first call returns 0 and the
// second returns 1.
TEST_F(ExportsTest, AbortRunReturnsTheFlagBeforeTheCall) {
  EXPECT_EQ(AbortRun(set), 0);
  EXPECT_EQ(set->abortFlag, 1);
  EXPECT_EQ(AbortRun(set), 1);
}

TEST_F(ExportsTest, RunTestZeroesTheRunCountersFirst) {
  // The counters are preset to nonzero values to show that RunTest resets them even when it then
  // refuses the run.
  set->abortFlag = 1;
  set->pagesDone = 5;
  set->requestsIssued = 6;
  // Nothing parsed: the preparation refuses the run.
  EXPECT_EQ(RunTest(set), 0);
  EXPECT_EQ(messages.TakeOne(), "Error: empty test sequence!");
  EXPECT_EQ(set->abortFlag, 0);
  EXPECT_EQ(set->pagesDone, 0);
  EXPECT_EQ(set->requestsIssued, 0);
}

// A writer that does nothing; only its address matters, and it is compared with resultsWriter.
int32_t HostWriter(void*, const char*) { return 0; }

// SaveResults stores the context and summary on the CHostInterface instance on every call. It
// returns 1 only when it is given a writer.
TEST_F(ExportsTest, SaveResultsStoresTheWriterAndReportsOnlyToAHostOne) {
  CHostInterface& host = CHostInterface::Instance();
  RunSummary summary;
  std::memset(&summary, 0x11, sizeof(summary));
  int context = 0;

  // A null writer returns 0, emits no message and leaves the host without a writer, yet the
  // context and summary are still stored.
  EXPECT_EQ(SaveResults(set, &context, nullptr, &summary), 0);
  EXPECT_TRUE(messages.Take().empty());
  EXPECT_FALSE(host.HasHostWriter());
  EXPECT_EQ(host.resultsContext(), &context);
  EXPECT_EQ(host.runSummary(), &summary);

  EXPECT_EQ(SaveResults(set, &context, HostWriter, &summary), 1);
  EXPECT_TRUE(host.HasHostWriter());
  EXPECT_EQ(host.resultsWriter(), &HostWriter);

  // An all-null call clears the writer stored by the call before, as well as the summary.
  EXPECT_EQ(SaveResults(set, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(host.HasHostWriter());
  EXPECT_EQ(host.runSummary(), nullptr);
}

TEST_F(ExportsTest, SaveResultsToFileWritesNothingWithoutAReportDirectory) {
  // With no reportdir set, SaveResultsToFile returns 1 and reports nothing.
  EXPECT_EQ(SaveResultsToFile(set, "report"), 1);
  EXPECT_TRUE(messages.Take().empty());
  // A directory that cannot be written to: the failure is reported.
  ASSERT_EQ(ParseGeneralParam(set, "reportdir", "/nonexistent-dir"), 1);
  EXPECT_EQ(SaveResultsToFile(set, "report"), 0);
  EXPECT_FALSE(messages.Take().empty());
}

TEST_F(ExportsTest, ResultsCommandLineAndMemoryAmountWithoutARun) {
  // Without a run, GetResults returns null and stays silent, and so do the calls that follow.
  EXPECT_EQ(GetResults(set, 0), nullptr);  // no run data
  EXPECT_TRUE(messages.Take().empty());
  char prog[] = "prog";
  char arg[] = "-a=1";
  // argv starts with the program name, as for main, so the count of 2 covers both entries.
  char* argv[] = {prog, arg};
  EXPECT_EQ(ParseCommandLine(set, 2, argv), 1);
  EXPECT_TRUE(messages.Take().empty());
  // One test-sequence page, one request, one client: 4 bytes of timings.
  EXPECT_EQ(Calculate3DArrayMemoryAmount("[testseq]\nhome\n[home]\n"), 4);
  EXPECT_TRUE(messages.Take().empty());
  EXPECT_EQ(CleanKX(set), 0);
  EXPECT_TRUE(messages.Take().empty());
}

// Passing null must simply return; the test passes by not crashing.
TEST_F(ExportsTest, FreeTestSetIgnoresNull) { FreeTestSet(nullptr); }

TEST(SocketsExportTest, StartUpIsCountedAndCleanUpReportsTheUnstarted) {
  // Balance whatever start-ups other tests of this program left.
  while (platform::SocketStartupCount() > 0) platform::CleanupSockets();
  // Each InitKX returns 0 whatever its arguments. Two start-ups need two clean-ups, so the third
  // CleanupKX finds none left, returns -1 and sets the last socket error.
  EXPECT_EQ(InitKX(0, 0), 0);
  EXPECT_EQ(InitKX(1, 2), 0);
  EXPECT_EQ(CleanupKX(), 0);
  EXPECT_EQ(CleanupKX(), 0);
  EXPECT_EQ(CleanupKX(), -1);
  EXPECT_EQ(platform::GetLastSocketError(), 10093);
}

TEST(HostStorageTest, PageNameArrayGrowsAndCleanupReleasesIt) {
  CHostInterface& host = CHostInterface::Instance();
  host.FreeResultStorage();
  // After FreeResultStorage, asking for zero names gives null.
  EXPECT_EQ(host.PageNames(0), nullptr);
  const char** three = host.PageNames(3);
  ASSERT_NE(three, nullptr);
  // Writing the last slot of each array would overrun an array shorter than asked for.
  three[2] = "kept";
  // A smaller or equal need keeps the array; a larger one replaces it.
  EXPECT_EQ(host.PageNames(2), three);
  EXPECT_EQ(host.PageNames(3), three);
  const char** five = host.PageNames(5);
  ASSERT_NE(five, nullptr);
  five[4] = "last";
  EXPECT_EQ(host.PageNames(1), five);
  // After the release, a request for zero names is null again, so the five-entry array is gone
  // too.
  host.FreeResultStorage();
  EXPECT_EQ(host.PageNames(0), nullptr);
}

TEST(HostStorageTest, EachScriptResultListReplacesTheLast) {
  CHostInterface& host = CHostInterface::Instance();
  // NewScriptResultList(n) hands back the same cell each time; element 0 holds n and elements 1 to
  // n are zero.
  ScriptResultList* cell = host.NewScriptResultList(0);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ((*cell)[0], 0);
  ScriptResultList* again = host.NewScriptResultList(3);
  EXPECT_EQ(again, cell);
  EXPECT_EQ((*again)[0], 3);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ((*again)[i], 0);
  // PageStatsArray(4) returns zeroed entries, and a smaller later need returns the same array.
  PageStats* stats = host.PageStatsArray(4);
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(stats[3].min, 0);
  EXPECT_EQ(host.PageStatsArray(2), stats);
  host.FreeResultStorage();
}

}  // namespace
