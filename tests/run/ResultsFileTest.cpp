// The results file: its name, its bytes (CRLF line ends), the timings table.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ReportFixture.h"
#include "tests/TimeBounds.h"

namespace {

class ResultsFileTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    char pattern[] = "/tmp/dulp-results-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    std::strcpy(set().reportdir, dir_.c_str());
    std::strcpy(set().outfile, "out.xls");
  }

  void TearDown() override {
    for (const std::string& name : Files()) std::remove((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
    ReportFixture::TearDown();
  }

  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
          names.push_back(e->d_name);
        }
      }
      closedir(d);
    }
    return names;
  }

  std::string Contents(const std::string& name = "out.xls") const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // The name a template gives, with the test name given; "" when no single
  // file was made.
  std::string NameFor(const char* outfile, const char* testName) {
    for (const std::string& name : Files()) std::remove((dir_ + "/" + name).c_str());
    std::strcpy(set().outfile, outfile);
    std::strcpy(set().testName, testName);
    EXPECT_EQ(1, set().SaveResultsToFile("x"));
    std::vector<std::string> names = Files();
    return names.size() == 1 ? names[0] : "";
  }

  std::string dir_;
};

const char kTitle[] = "--- Timings of all page requests performed during a test ---\r\n\r\n";

// A test of many pages: the report and the file name every page once, in
// order, and cost a walk of the sequence each, not one per page (a walk per
// page took minutes for 100,000 pages).
TEST_F(ResultsFileTest, ManyPagesAreReportedInOneWalkOfTheSequence) {
  constexpr int32_t kPages = 400000;
  std::vector<std::string> names;
  for (int32_t k = 0; k < kPages; ++k) names.push_back("p" + std::to_string(k));
  std::vector<const char*> texts;
  for (const std::string& name : names) texts.push_back(name.c_str());
  SetPages(texts);
  Prepare(2, 1, Layout::kTimings);
  std::string header;
  for (const std::string& name : names) header += "\t" + name;

  const int64_t start = timebounds::NowMs();
  const std::string report = Report();
  ASSERT_EQ(set().SaveResultsToFile(report.c_str()), 1);
  EXPECT_LT(timebounds::NowMs() - start, timebounds::kSlackMs);
  EXPECT_NE(report.find("Page name:                        " + header + "\n"), std::string::npos);
  const std::string file = Contents();
  EXPECT_NE(file.find("User/Iteration" + header + "\r\n"), std::string::npos);
}

TEST_F(ResultsFileTest, TextThenTimingsTableWithCrlfLineEnds) {
  SetPages({"home", "search"});
  Prepare(2, 3, Layout::kTimings);
  PutRow(0, 0, {10000, 5000});
  PutRow(0, 1, {20000, -2});
  PutRow(0, 2, {30000, 15000});
  PutRow(1, 0, {12000, -3});
  PutRow(1, 1, {-1, -4});  // user 2 ended here: its third row is not written
  ASSERT_EQ(1, set().SaveResultsToFile("Report line\nsecond\n"));
  EXPECT_EQ(std::string("Report line\r\nsecond\r\n") + kTitle +
                "User/Iteration\thome\tsearch\r\n"
                "001/00001\t10.00\t5.00\t\r\n"
                "001/00002\t20.00\tHTTPERR\t\r\n"
                "001/00003\t30.00\t15.00\t\r\n"
                "002/00001\t12.00\tFAIL\t\r\n"
                "002/00002\tNETERR\tTIMEOUT\t\r\n",
            Contents());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ResultsFileTest, ShowBadResultsOffLeavesGapsInTheNumbers) {
  SetPages({"a", "b"});
  Prepare(1, 5, Layout::kTimings);
  for (int it = 0; it < 5; ++it) PutRow(0, it, {1000 * (it + 1), 500});
  Put(0, 1, 2, -1);  // iteration 3 fails
  set().showbadresults = 0;
  std::strcpy(set().socketerrorsymbol, "X");
  ASSERT_EQ(1, set().SaveResultsToFile(nullptr));
  EXPECT_EQ(std::string(kTitle) +
                "User/Iteration\ta\tb\r\n"
                "001/00001\t1.00\t0.50\t\r\n"
                "001/00002\t2.00\t0.50\t\r\n"
                "001/00004\t4.00\t0.50\t\r\n"
                "001/00005\t5.00\t0.50\t\r\n",
            Contents());
}

TEST_F(ResultsFileTest, AbortedUserEndsAtItsLastRecordedIteration) {
  SetPages({"a", "b"});
  Prepare(2, 10, Layout::kTimings);
  for (int it = 0; it < 3; ++it) PutRow(0, it, {100, 200});
  Put(0, 0, 3, 300);  // the fourth iteration got its first page only
  // User 2's thread never started: it recorded nothing and has no rows.
  ASSERT_EQ(1, set().SaveResultsToFile(""));
  EXPECT_EQ(std::string(kTitle) +
                "User/Iteration\ta\tb\r\n"
                "001/00001\t0.10\t0.20\t\r\n"
                "001/00002\t0.10\t0.20\t\r\n"
                "001/00003\t0.10\t0.20\t\r\n"
                "001/00004\t0.30\tN/A\t\r\n",
            Contents());
}

TEST_F(ResultsFileTest, AnIterationWhosePageWasCutHasARowOfItsOwn) {
  // A one-page sequence stopped in its third iteration: the page that the
  // stop cut recorded nothing, and its row shows it as N/A. A cut noted
  // before the last recorded iteration adds no row.
  SetPages({"home"});
  Prepare(2, 10, Layout::kTimings);
  for (int it = 0; it < 2; ++it) Put(0, 0, it, 100);
  set().sessions[0].results.cutIteration = 2;
  for (int it = 0; it < 4; ++it) Put(1, 0, it, 200);
  set().sessions[1].results.cutIteration = 1;
  ASSERT_EQ(1, set().SaveResultsToFile(""));
  EXPECT_EQ(std::string(kTitle) +
                "User/Iteration\thome\r\n"
                "001/00001\t0.10\t\r\n"
                "001/00002\t0.10\t\r\n"
                "001/00003\tN/A\t\r\n"
                "002/00001\t0.20\t\r\n"
                "002/00002\t0.20\t\r\n"
                "002/00003\t0.20\t\r\n"
                "002/00004\t0.20\t\r\n",
            Contents());
}

TEST_F(ResultsFileTest, IterationStampsEndEveryRow) {
  SetPages({"p"});
  Prepare(1, 3, Layout::kTimings, /*stamps=*/true);
  const int32_t noon = 12 * 3600;
  for (int it = 0; it < 3; ++it) Put(0, 0, it, 1000);
  set().sessions[0].results.iterationTimes[0] = {noon + 5, noon + 7};
  set().sessions[0].results.iterationTimes[1] = {noon + 8, 0};  // ended without a stamp
  set().sessions[0].results.iterationTimes[2] = {0, 0};
  ASSERT_EQ(1, set().SaveResultsToFile(nullptr));
  EXPECT_EQ(std::string(kTitle) +
                "User/Iteration\tp\tPass start\tPass end\r\n"
                "001/00001\t1.00\t12:00:05\t12:00:07\r\n"
                "001/00002\t1.00\tNONE\tNONE\r\n"
                "001/00003\t1.00\tNONE\tNONE\r\n",
            Contents());
}

TEST_F(ResultsFileTest, AppendKeepsTheOldContent) {
  SetPages({"p"});
  Prepare(1, 1, Layout::kTimings);
  Put(0, 0, 0, 2500);
  const std::string once = std::string("R\r\n") + kTitle + "User/Iteration\tp\r\n001/00001\t2.50\t\r\n";
  set().appendresult = 1;
  ASSERT_EQ(1, set().SaveResultsToFile("R\n"));
  ASSERT_EQ(1, set().SaveResultsToFile("R\n"));
  EXPECT_EQ(once + once, Contents());
  set().appendresult = 0;
  ASSERT_EQ(1, set().SaveResultsToFile("R\n"));
  EXPECT_EQ(once, Contents());
}

TEST_F(ResultsFileTest, OtherLayoutsHoldTheTextOnly) {
  SetPages({"p"});
  Prepare(1, 1, Layout::kAggregates);
  ASSERT_EQ(1, set().SaveResultsToFile("agg\n"));
  EXPECT_EQ("agg\r\n", Contents());
  Prepare(1, 1, Layout::kScript);
  ASSERT_EQ(1, set().SaveResultsToFile("script\n"));
  EXPECT_EQ("script\r\n", Contents());
}

TEST_F(ResultsFileTest, TheRunsOwnDimensionsAreRead) {
  SetPages({"p"});
  Prepare(1, 2, Layout::kTimings);
  PutRow(0, 0, {1000});
  PutRow(0, 1, {2000});
  // Options changed after the run must not change what is read.
  set().clients = 50;
  set().requests = 1000;
  set().nodetails = 1;
  set().timestamp = 1;
  std::strcpy(set().outfile, "f");
  ASSERT_EQ(1, set().SaveResultsToFile(nullptr));
  EXPECT_EQ(std::string(kTitle) + "User/Iteration\tp\r\n001/00001\t1.00\t\r\n001/00002\t2.00\t\r\n",
            Contents("f"));
}

TEST_F(ResultsFileTest, TemplateMacros) {
  std::strcpy(set().server, "web01");
  set().clients = 10;
  set().requests = 5;
  set().port = 8080;
  struct Case {
    const char* outfile;
    const char* testName;
    const char* name;
  };
  const Case cases[] = {
      {"%n-%s-%cx%r.xls", "C:\\tests\\shop.day2.tst", "shop.day2-web01-10x5.xls"},
      {"%n-%s-%cx%r.xls", "tests/shop.day2.tst", "shop.day2-web01-10x5.xls"},
      {"%f", "dir/sub\\file.tst", "file.tst"},
      {"%f", "plain", "plain"},
      {"%n", ".profile", ".profile"},
      {"%n", "noext", "noext"},
      {"%n.%n", "a.b.c", "a.b.a.b"},
      {"100%%-%p", "t", "100%-8080"},
      // A part that expands to nothing takes its "-" with it.
      {"%n-%s-%cx%r.xls", "", "web01-10x5.xls"},
      {"%s-%n.xls", "", "web01.xls"},
      {"a-%n-b-%n", "", "a-b"},
      {"a--%n", "", "a-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.name, NameFor(c.outfile, c.testName)) << c.outfile << " " << c.testName;
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ResultsFileTest, DateMacrosReadTheClock) {
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  char expected[32];
  std::snprintf(expected, sizeof expected, "%d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  EXPECT_EQ(std::string(expected) + ".txt", NameFor("%y-%m-%d.txt", "t"));
  std::string time = NameFor("%t", "t");
  ASSERT_EQ(6u, time.size());
  EXPECT_EQ(std::string::npos, time.find_first_not_of("0123456789"));
}

TEST_F(ResultsFileTest, UnknownMacroIsLeftOutWithAWarning) {
  EXPECT_EQ("xy", NameFor("x%qy", "t"));
  ASSERT_EQ(1u, messages_.size());
  EXPECT_EQ("Warning: unknown macro %q in outfile template ignored!", messages_[0]);
  messages_.clear();
  EXPECT_EQ("end", NameFor("end%", "t"));
  ASSERT_EQ(1u, messages_.size());
  EXPECT_EQ(0u, messages_[0].find("Warning: unknown macro %"));
}

TEST_F(ResultsFileTest, ReportDirectoryJoinsWithOneSlash) {
  std::string withBackslash = dir_ + "\\";
  std::strcpy(set().reportdir, withBackslash.c_str());
  ASSERT_EQ(1, set().SaveResultsToFile("a"));
  EXPECT_EQ("a", Contents());
  EXPECT_EQ(dir_, set().reportdir);  // the setting keeps its shortened form

  std::string withSlash = dir_ + "/";
  std::strcpy(set().reportdir, withSlash.c_str());
  std::strcpy(set().outfile, "b");
  ASSERT_EQ(1, set().SaveResultsToFile("b"));
  EXPECT_EQ("b", Contents("b"));
  EXPECT_EQ(withSlash, set().reportdir);
}

TEST_F(ResultsFileTest, LongNamesAreNotCut) {
  // A name of 251 characters (file systems take up to 255) in a path longer
  // than 259: neither is cut.
  std::string base(120, 'n');
  std::strcpy(set().testName, base.c_str());
  std::strcpy(set().outfile, "%f-%f-extra.xls");
  ASSERT_EQ(1, set().SaveResultsToFile("long"));
  std::vector<std::string> names = Files();
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ(base + "-" + base + "-extra.xls", names[0]);
}

TEST_F(ResultsFileTest, EmptyReportDirectoryWritesNothing) {
  set().reportdir[0] = '\0';
  EXPECT_EQ(1, set().SaveResultsToFile("nothing"));
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(ResultsFileTest, OpenAndWriteFailuresAreReported) {
  std::string missing = dir_ + "/no/such/dir";
  std::strcpy(set().reportdir, missing.c_str());
  EXPECT_EQ(0, set().SaveResultsToFile("x"));
  ASSERT_EQ(1u, messages_.size());
  EXPECT_EQ("Failed to open results file: " + missing + "/out.xls (No such file or directory)!",
            messages_[0]);

  struct stat info;
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full to fail a write";
  messages_.clear();
  std::strcpy(set().reportdir, "/dev");
  std::strcpy(set().outfile, "full");
  EXPECT_EQ(0, set().SaveResultsToFile("x"));
  ASSERT_EQ(1u, messages_.size());
  EXPECT_EQ("Failed to write results file: /dev/full (No space left on device)!", messages_[0]);
  EXPECT_EQ(0, stat("/dev/full", &info)) << "a device is never removed";
}

// A file size limit stands in for a full disk. The file that a failed
// write cut is not left behind as a whole one: a new file is removed, an
// appended one gets back the bytes it held; the message says which.
TEST_F(ResultsFileTest, AFileCutByAFailedWriteIsTakenBack) {
  const std::string big(256 * 1024, 'x');
  const std::string before = "earlier run\r\n";
  struct Case {
    int appendresult;
    bool existed;  // the file held `before` ahead of the write
    const char* fate;
  } cases[] = {
      {0, false, "; the incomplete file was removed!"},
      {0, true, "; the incomplete file was removed!"},
      {1, true, "; the file was cut back to what it held before!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appendresult);
    for (const std::string& name : Files()) std::remove((dir_ + "/" + name).c_str());
    if (c.existed) std::ofstream(dir_ + "/out.xls", std::ios::binary) << before;
    set().appendresult = c.appendresult;
    messages_.clear();
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const int result = set().SaveResultsToFile(big.c_str());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(0, result);
    ASSERT_EQ(1u, messages_.size());
    EXPECT_EQ("Failed to write results file: " + dir_ + "/out.xls (File too large)" + c.fate,
              messages_[0]);
    if (c.appendresult != 0) {
      EXPECT_EQ(before, Contents());
    } else {
      EXPECT_TRUE(Files().empty());
    }
  }
  set().appendresult = 0;
}

// A time macro is read once: the file written is the one the report named,
// even when the clock has moved on between the two calls.
TEST_F(ResultsFileTest, TheFileWrittenIsTheOneTheReportNamed) {
  SetPages({"p"});
  Prepare(1, 1, Layout::kTimings);
  std::strcpy(set().outfile, "%t.xls");
  Report();
  const std::time_t reported = std::time(nullptr);
  const std::string marker = "saved to \"" + dir_ + "/";
  const size_t at = report_.find(marker);
  ASSERT_NE(std::string::npos, at) << report_;
  const std::string named = report_.substr(at + marker.size(), 10);
  // The clock's second moves on past the report's.
  ASSERT_TRUE(timebounds::WaitUntil([&] { return std::time(nullptr) > reported; }));
  ASSERT_EQ(1, set().SaveResultsToFile(report_.c_str()));
  EXPECT_EQ(std::vector<std::string>{named}, Files());
}

TEST_F(ResultsFileTest, AfterTheReportTheProjectNamesTheFile) {
  SetPages({"p"});
  Prepare(1, 1, Layout::kTimings);
  std::strcpy(set().testName, "tests/shop.tst");
  std::strcpy(set().projectname, "Shop.v2");
  std::strcpy(set().outfile, "%n.xls");
  Report();
  // The report names the file itself, not only its folder.
  EXPECT_NE(std::string::npos, report_.find("saved to \"" + dir_ + "/Shop.xls\"\n")) << report_;
  ASSERT_EQ(1, set().SaveResultsToFile(report_.c_str()));
  EXPECT_EQ(std::vector<std::string>{"Shop.xls"}, Files());
  // The file starts with the report, its line ends made CR LF.
  std::string report = report_;
  std::string crlf;
  for (char c : report) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(0u, Contents("Shop.xls").find(crlf));
}

}  // namespace
