// The summary report, byte for byte, for run data laid out by hand.
#include <cstring>
#include <string>

#include "ReportFixture.h"

namespace {

const char kStatusTable[] =
    "\n--- HTTP response codes details ---\n"
    "\nCode\tCount\n"
    "0\t1\n"
    "200\t7\n"
    "404\t1\n"
    "\n";

class ReportTest : public ReportFixture {
 protected:
  // Two users, three iterations of two pages. User 2 was aborted in its
  // second iteration, after its first page had failed.
  void PrepareTwoUsers() {
    SetPages({"home", "search"});
    Prepare(2, 3, Layout::kTimings);
    PutRow(0, 0, {10000, 5000});
    PutRow(0, 1, {20000, -2});
    PutRow(0, 2, {30000, 15000});
    PutRow(1, 0, {12000, 7000});
    PutRow(1, 1, {-1, -255});
    set().sessions[0].bytesSent = 1000;
    set().sessions[0].bytesReceived = 50000;
    set().sessions[1].bytesSent = 500;
    set().sessions[1].bytesReceived = 25000;
    set().runTicks = 2000;
    set().requestsIssued = 9;
    SetWork(0, 6, 1000, 2500, 0, 8);
    SetWork(1, 3, 1100, 2200, 1, 6);
    set().statusCounts[0] = 1;
    set().statusCounts[200] = 7;
    set().statusCounts[404] = 1;
  }
};

TEST_F(ReportTest, DefaultLayoutByteForByte) {
  PrepareTwoUsers();
  RunSummary summary = {};
  std::string expected =
      "\n--- Basic statistics ---\n\n"
      "Page name:                        \thome\tsearch"
      "\nMin web transaction (without images):\t10.00\t5.00\t"
      "\nAvg web transaction (without images):\t18.00\t9.00\t"
      "\nMax web transaction (without images):\t30.00\t15.00\t"
      "\n\n"
      "--- Network traffic details ---\n\n"
      "Total bytes sent:\t1500\n"
      "Total bytes received:\t75000\n\n"
      "Average server bandwidth (Kbits/sec):\t306.00\n"
      "Average user bandwidth (Kbits/sec):\t153.00\n"
      "\n--- Summary times ---\n\n"
      "Virtual Users statistics:\nUser\tPages\tTime\tAP/S\tAT/P\n"
      "1\t6\t1500\t4.00\t250.00\n"
      "2\t3\t1100\t2.73\t366.67\n"
      "\nTotal work time:\t2000\nTotal pages made:\t9\n\n"
      "Total average pages per second:\t4.55\n"
      "\n--- Errors report ---\n"
      "\nTotal 2 errors!!!\n"
      "HTTP: 1\n"
      "Net: 1\n"
      "\n" +
      std::string(kStatusTable);
  EXPECT_EQ(expected, Report(&summary));

  // The interval runs from user 2's start (1100) to its end (2200): 5 requests.
  EXPECT_EQ(4545, summary.pagesPerSecond);
  EXPECT_EQ(220000, summary.timePerPage);
  EXPECT_DOUBLE_EQ(38.25, summary.serverBandwidth);
  EXPECT_DOUBLE_EQ(19.125, summary.userBandwidth);
  EXPECT_EQ(9, summary.pagesMade);
  EXPECT_EQ(2, summary.errors);
  EXPECT_EQ(1, set().errorCounts[0]);  // HTTP
  EXPECT_EQ(1, set().errorCounts[1]);  // Net
  EXPECT_EQ(0, set().errorCounts[2]);
  EXPECT_EQ(0, set().errorCounts[3]);

  // Counted afresh: a second report reads the same.
  EXPECT_EQ(expected, Report(&summary));
  EXPECT_EQ(1, set().errorCounts[0]);
}

TEST_F(ReportTest, ShowBadResultsOffLeavesOutEveryIterationWithAFailure) {
  PrepareTwoUsers();
  set().showbadresults = 0;
  RunSummary summary = {};
  std::string report = Report(&summary);
  EXPECT_NE(std::string::npos, report.find("\nMin web transaction (without images):\t10.00\t5.00\t"
                                           "\nAvg web transaction (without images):\t17.33\t9.00\t"
                                           "\nMax web transaction (without images):\t30.00\t15.00\t"
                                           "\n\n"));
  EXPECT_EQ(std::string::npos, report.find("Errors report"));
  EXPECT_EQ(0, summary.errors);
  for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(0, set().errorCounts[slot]);
}

TEST_F(ReportTest, ReportDirectoryLineOnlyInTheDefaultLayout) {
  PrepareTwoUsers();
  std::strcpy(set().reportdir, "out dir");
  std::strcpy(set().outfile, "run.xls");
  EXPECT_EQ(0u, Report().find("\nTimings of all page requests that have been performed during the "
                              "test are saved to \"out dir/run.xls\"\n\n"
                              "--- Basic statistics ---\n\n"));
  set().nodetails = 1;
  Prepare(2, 3, Layout::kAggregates);
  EXPECT_EQ(0u, Report().find("\n--- Basic statistics ---\n\n"));
}

TEST_F(ReportTest, AggregateLayoutWithoutSummaryTimesOrRunTime) {
  SetPages({"home", "search"});
  Prepare(2, 5, Layout::kAggregates);
  std::strcpy(set().reportdir, "results");
  set().summarytimes = 0;
  CSession* users = set().sessions;
  users[0].results.statMin[0] = 4000;
  users[0].results.statMax[0] = 9000;
  users[0].results.statCount[0] = 2;
  users[0].results.statSum[0] = 13000;
  users[1].results.statMin[0] = 3000;
  users[1].results.statMax[0] = 5000;
  users[1].results.statCount[0] = 1;
  users[1].results.statSum[0] = 5000;
  // The threads counted the failures during the run.
  set().errorCounts[1] = 2;
  set().errorCounts[2] = 1;
  users[0].bytesSent = 10;
  users[1].bytesReceived = 20;

  RunSummary summary;
  summary.pagesPerSecond = 11;
  summary.timePerPage = 12;
  summary.serverBandwidth = 13.0;
  summary.userBandwidth = 14.0;
  summary.pagesMade = 15;
  summary.errors = 16;
  std::string expected =
      "\n--- Basic statistics ---\n\n"
      "Page name:                        \thome\tsearch"
      "\nMin web transaction (without images):\t3.00\t?\t"
      "\nAvg web transaction (without images):\t6.00\t?\t"
      "\nMax web transaction (without images):\t9.00\t?\t"
      "\n\n"
      // Three successes and the three failures.
      "Pages run:\t6\n\n"
      "--- Network traffic details ---\n\n"
      "Total bytes sent:\t10\n"
      "Total bytes received:\t20\n\n"
      "Average server bandwidth (KB/sec):\tN/A\n"
      "Average user bandwidth (KB/sec):\tN/A\n"
      "\n--- Errors report ---\n"
      "\nTotal 3 errors!!!\n"
      "Net: 2\n"
      "Fail: 1\n"
      "\n"
      "\n--- HTTP response codes details ---\n"
      "\nCode\tCount\n"
      "\n";
  EXPECT_EQ(expected, Report(&summary));
  EXPECT_EQ(0, summary.pagesPerSecond);
  EXPECT_EQ(0, summary.timePerPage);
  EXPECT_EQ(0, summary.pagesMade);
  EXPECT_EQ(0.0, summary.serverBandwidth);
  EXPECT_EQ(0.0, summary.userBandwidth);
  EXPECT_EQ(3, summary.errors);
  // The aggregate counts are the run's own: the report keeps them.
  EXPECT_EQ(2, set().errorCounts[1]);
  EXPECT_EQ(1, set().errorCounts[2]);
}

TEST_F(ReportTest, ScriptModeListsEveryUsersResults) {
  SetPages({});
  Prepare(2, 1, Layout::kScript, /*stamps=*/true);
  const int32_t five = 5 * 3600;
  AddScriptResult(0, "login", 12340, five + 61, five + 62);
  AddScriptResult(0, "search", -3, five + 62, five + 70);
  AddScriptResult(0, "logout", -255, 0, 0);
  set().statusCounts[200] = 2;

  RunSummary summary = {};
  summary.pagesPerSecond = 7;
  summary.serverBandwidth = 2.5;
  std::string expected =
      "--- Client 0 ---\n"
      "login\tIteration start\tIteration end\t12.34\t05:01:01\t05:01:02\n"
      "search\tIteration start\tIteration end\tFAIL\t05:01:02\t05:01:10\n"
      "logout\tIteration start\tIteration end\tN/ANONE\tNONE\n"
      "--- Client 1 ---\n"
      "\n--- Errors report ---\n"
      "\nTotal 1 error !!!\n"
      "Fail: 1\n"
      "\n"
      "\n--- HTTP response codes details ---\n"
      "\nCode\tCount\n"
      "200\t2\n"
      "\n";
  EXPECT_EQ(expected, Report(&summary));
  EXPECT_EQ(1, summary.errors);
  EXPECT_EQ(7, summary.pagesPerSecond);  // the others keep the host's values
  EXPECT_EQ(2.5, summary.serverBandwidth);
  EXPECT_EQ(1, set().errorCounts[2]);

  // Without stamps: the value alone after the name; symbols are the settings'.
  set().timestamp = 0;
  std::strcpy(set().failerrorsymbol, "BAD");
  std::string plain = Report();
  EXPECT_EQ(0u, plain.find("--- Client 0 ---\nlogin\t12.34\nsearch\tBAD\nlogout\tN/A\n"
                           "--- Client 1 ---\n\n--- Errors report ---\n"));
}

TEST_F(ReportTest, RequestsSentAgainStandBesideTheNetworkTraffic) {
  // The users' resends, summed, in a section of their own right after the
  // network traffic; in script mode after the client lists. No resend: no
  // section, and the rest of the report reads as ever.
  const std::string section =
      "\n--- Requests sent again ---\n\n"
      "Sent again after the server closed a kept connection:\t9\n";
  PrepareTwoUsers();
  const std::string without = Report();
  EXPECT_EQ(std::string::npos, without.find("sent again"));
  set().sessions[0].requestsSentAgain = 4;
  set().sessions[1].requestsSentAgain = 5;
  const std::string with = Report();
  const std::string traffic = "Average user bandwidth (Kbits/sec):\t153.00\n";
  EXPECT_NE(std::string::npos, with.find(traffic + section + "\n--- Summary times ---\n"));
  std::string removed = with;
  removed.erase(removed.find(section), section.size());
  EXPECT_EQ(without, removed);

  SetPages({});
  Prepare(1, 1, Layout::kScript);
  AddScriptResult(0, "login", 12340, 0, 0);
  set().sessions[0].requestsSentAgain = 9;
  EXPECT_EQ(0u, Report().find("--- Client 0 ---\nlogin\t12.34\n" + section +
                              "\n--- HTTP response codes details ---\n"));
}

TEST_F(ReportTest, HeaderPaddingAndLabelFollowTheTimingMode) {
  struct Case {
    int32_t timingmode;
    int blanks;
    const char* label;
  };
  const Case cases[] = {
      {0, 24, "web transaction (without images)"},
      {0x10, 24, "web transaction (including images)"},
      {1, 8, "response time"},
      {2, 16, "response download time"},
      {3, 8, "web transaction (without images)"},
      {0x12, 16, "response download time"},
  };
  SetPages({"p"});
  Prepare(1, 1, Layout::kTimings);
  for (const Case& c : cases) {
    set().timingmode = c.timingmode;
    std::string head = "Page name:" + std::string(c.blanks, ' ') + "\tp\nMin " + c.label + ":\t?\t";
    EXPECT_NE(std::string::npos, Report().find(head)) << "timingmode " << c.timingmode;
  }
}

TEST_F(ReportTest, TrafficTotalsBeyond32BitsArePrintedInFull) {
  SetPages({"p"});
  Prepare(2, 1, Layout::kTimings);
  set().sessions[0].bytesSent = 5000000000ULL;
  set().sessions[1].bytesSent = 2147483648ULL;
  set().sessions[0].bytesReceived = 4294967295ULL;
  set().sessions[1].bytesReceived = 1;
  std::string report = Report();
  EXPECT_NE(std::string::npos, report.find("Total bytes sent:\t7147483648\n"
                                           "Total bytes received:\t4294967296\n\n"));
}

TEST_F(ReportTest, NoUsersAndNoIntervalGiveZerosNotNaN) {
  SetPages({"p"});
  Prepare(0, 3, Layout::kTimings);
  set().runTicks = 1000;
  RunSummary summary = {};
  std::string report = Report(&summary);
  EXPECT_NE(std::string::npos, report.find("Average server bandwidth (Kbits/sec):\t0.00\n"
                                           "Average user bandwidth (Kbits/sec):\t0.00\n"));
  EXPECT_NE(std::string::npos, report.find("Total average pages per second:\t0.00\n"));
  EXPECT_EQ(std::string::npos, report.find("nan"));
  EXPECT_EQ(std::string::npos, report.find("inf"));
  EXPECT_EQ(0.0, summary.userBandwidth);
  EXPECT_EQ(0, summary.pagesPerSecond);
  EXPECT_EQ(0, summary.timePerPage);
}

TEST_F(ReportTest, IntervalTooShortFallsBackToTheWholeRun) {
  SetPages({"p"});
  Prepare(2, 1, Layout::kTimings);
  // The two users' stretches do not overlap at all.
  SetWork(0, 10, 0, 500, 0, 10);
  SetWork(1, 20, 600, 1500, 10, 30);
  set().runTicks = 1500;
  set().requestsIssued = 30;
  RunSummary summary = {};
  std::string report = Report(&summary);
  EXPECT_NE(std::string::npos, report.find("Total average pages per second:\t20.00\n"));
  EXPECT_EQ(20000, summary.pagesPerSecond);
  EXPECT_EQ(50000, summary.timePerPage);
  EXPECT_EQ(30, summary.pagesMade);

  // A long run with a single request: microseconds per page beyond int32.
  set().runTicks = 4000000000u;
  set().requestsIssued = 1;
  Report(&summary);
  EXPECT_EQ(2147483647, summary.timePerPage);
  EXPECT_EQ(0, summary.pagesPerSecond);  // 1000 / 4e9 pages per second, x 1000, truncated
}

// A stop cuts a page of each user. The user that ended first read the
// request counter while the other's cut page was still counted; the loop's
// end count, taken once every cut page was taken back, stands in for every
// user that ended after the stop. Before the stop, a user's own count holds.
TEST_F(ReportTest, AUserThatEndedAfterTheStopCountsTheRequestsLeftAtTheLoopsEnd) {
  SetPages({"p"});
  Prepare(2, 1, Layout::kTimings);
  set().exacttiminginterval = 0;
  set().runTicks = 3000;
  CRunData& data = *set().runData;
  data.stopped = true;
  data.stopTicks = 2000;
  data.endTicks = 3000;
  data.requestsAtEnd = 20;  // 21 issued, user 2's cut page taken back
  set().requestsIssued = 20;
  SetWork(0, 10, 0, 2500, 0, 21);
  SetWork(1, 10, 0, 2600, 0, 20);
  std::string report = Report();
  EXPECT_NE(std::string::npos, report.find("Total average pages per second:\t8.00\n")) << report;

  // The same end before the stop: the user's own count.
  data.stopTicks = 2550;
  report = Report();
  EXPECT_NE(std::string::npos, report.find("Total average pages per second:\t8.40\n")) << report;
}

TEST_F(ReportTest, PagesOutsideTheTestSequenceCountAmongTheErrors) {
  // User 1's login of the initial sequence failed with 404, user 2's
  // logout of the final sequence went through; the test sequence failed
  // once. Every layout counts all three failures.
  for (const Layout layout : {Layout::kTimings, Layout::kAggregates}) {
    SetPages({"home"});
    Prepare(2, 2, layout);
    if (layout == Layout::kTimings) {
      PutRow(0, 0, {1000});
      PutRow(0, 1, {-1});
      PutRow(1, 0, {1000});
    } else {
      // As the threads counted them (run preparation clears them).
      for (int slot = 0; slot < 4; ++slot) set().errorCounts[slot] = slot == 1 ? 1 : 0;
    }
    set().sessions[0].results.outsidePages = 1;
    set().sessions[0].results.outsideFailures.http = 1;
    set().sessions[1].results.outsidePages = 2;
    set().sessions[1].results.outsideFailures.http = 1;
    RunSummary summary = {};
    const std::string expected =
        "\n--- Pages outside the test sequence ---\n"
        "\nPages made:\t3\nPages failed:\t2\nHTTP: 2\n"
        "\n--- Errors report ---\n"
        "\nTotal 3 errors!!!\nHTTP: 2\nNet: 1\n\n";
    const std::string report = Report(&summary);
    EXPECT_NE(std::string::npos, report.find(expected)) << report;
    EXPECT_EQ(3, summary.errors);
    // A second report counts the same.
    EXPECT_EQ(report, Report(&summary));
  }
  // Without such pages the section is not there.
  Prepare(1, 1, Layout::kTimings);
  EXPECT_EQ(std::string::npos, Report().find("outside the test sequence"));
}

TEST_F(ReportTest, OneFailureReadsWithABlankBeforeTheMarks) {
  SetPages({"p"});
  Prepare(1, 2, Layout::kTimings);
  PutRow(0, 0, {-4});
  PutRow(0, 1, {1000});
  std::string report = Report();
  EXPECT_NE(std::string::npos, report.find("\nTotal 1 error !!!\nTimeout: 1\n\n"));
}

TEST_F(ReportTest, LongPieceIsPassedWhole) {
  std::string longName(5000, 'n');
  SetPages({longName.c_str()});
  Prepare(1, 1, Layout::kTimings);
  Report();
  bool found = false;
  for (const std::string& piece : pieces_) found = found || piece == "\t" + longName;
  EXPECT_TRUE(found);
}

TEST_F(ReportTest, DefaultWriterGetsNothingButTheProjectNameIsTaken) {
  PrepareTwoUsers();
  std::strcpy(set().testName, "tests/shop.tst");
  std::strcpy(set().projectname, "Shop");
  RunSummary summary = {};
  summary.errors = 99;
  CHostInterface::Instance().SetResultsWriter(nullptr, nullptr, &summary);
  report_.clear();
  set().WriteReport();
  EXPECT_EQ("", report_);
  EXPECT_EQ(99, summary.errors);
  EXPECT_STREQ("Shop", set().testName);
}

int32_t CountCalls(void* context, const char* text) {
  std::string* seen = static_cast<std::string*>(context);
  seen->append(text);
  return 0;
}

TEST(ReportPrintfTest, GivenContextOrTheStoredOne) {
  std::string stored;
  std::string other;
  CHostInterface::Instance().SetResultsWriter(&stored, CountCalls, nullptr);
  EXPECT_EQ(4, ReportPrintf(nullptr, "a%dc", 12));
  EXPECT_EQ(1, ReportPrintf(&other, "%s", "x"));
  EXPECT_EQ("a12c", stored);
  EXPECT_EQ("x", other);
  // A piece longer than the 4096-byte buffer arrives whole.
  std::string big(10000, 'b');
  EXPECT_EQ(10001, ReportPrintf(nullptr, "%s!", big.c_str()));
  EXPECT_EQ("a12c" + big + "!", stored);
  CHostInterface::Instance().SetResultsWriter(nullptr, nullptr, nullptr);
}

}  // namespace
