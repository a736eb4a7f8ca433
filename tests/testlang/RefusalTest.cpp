// Refusals of test texts as a host meets them through ParseTest: one message
// that names the file, the line and the reason, for every way a text can be
// refused, silent ones of the setters included.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "include/dulpcore.h"
#include "tests/CaseName.h"

namespace {

struct RefusalRow {
  std::string text;
  std::string message;  // exactly what reaches the host
};

class RefusedText : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(RefusedText, NamesFileLineAndReasonInOneMessage) {
  CTestSet* set = CreateTestSet(0);
  ASSERT_NE(set, nullptr);
  MessageLog log;
  EXPECT_EQ(ParseTest(set, "guess1.tst", GetParam().text.c_str()), 0);
  EXPECT_EQ(log.lines, std::vector<std::string>{GetParam().message});
  FreeTestSet(set);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedText,
    ::testing::Values(
        RefusalRow{"clients=2\n\nthinktime=500\n", "guess1.tst:3: unknown option 'thinktime'"},
        RefusalRow{"[general]\nclients=many\n",
                   "guess1.tst:2: Integer number expected as a value of clients"},
        RefusalRow{"keepalive=maybe\n",
                   "guess1.tst:1: Only 0,no,off,1,yes,on expected as a value of keepalive"},
        RefusalRow{"method=PUT\n", "guess1.tst:1: Only GET or POST expected as a value of method"},
        RefusalRow{"server=" + std::string(256, 'h') + "\n",
                   "guess1.tst:1: Value of server cannot be longer than 256"},
        RefusalRow{"rate=0\n", "guess1.tst:1: Integer number expected as a value of rate"},
        RefusalRow{"[home]\n$uri=/\n[home]\n", "guess1.tst:3: Duplicate page definition: home"},
        RefusalRow{"[p]\nq=$gvar(host\n", "guess1.tst:2: Syntax error in this line: q=$gvar(host"},
        RefusalRow{"[p]\nid=$Bogus(1)\n", "guess1.tst:2: Unknown $ parameter Bogus(1)"},
        RefusalRow{"[p]\nn=$NRand(x)\n", "guess1.tst:2: Invalid usage of $NRand(x)"},
        RefusalRow{"[p]\nu=$var\n", "guess1.tst:2: '(' expected in after $var"},
        RefusalRow{"[p]\nv=$rxname(/abc/,x\n", "guess1.tst:2: Invalid $rxname usage"},
        RefusalRow{"[p]\n$fail=Welcome\n", "guess1.tst:2: Invalid regexp in $fail parameter"},
        RefusalRow{"[p]\n$exportvar=sid,/x/\n", "guess1.tst:2: Invalud $exportvar syntax"},
        RefusalRow{"[p]\n\n; body\n$content=<x\n", "guess1.tst:4: Syntax error at line 4"},
        RefusalRow{"[p]\n$content=/nonexistent/dulp-body.txt\n",
                   "guess1.tst:2: Failed to open page content file:/nonexistent/dulp-body.txt"},
        // A body without its end line would go out empty; the message names
        // the line that opened it.
        RefusalRow{"[login]\nuser=a\n$content=<<END\nname=x\n",
                   "guess1.tst:3: here-document of page 'login' is not closed by a line 'END'"},
        RefusalRow{"[login]\n$content=<<END\nname=x\n[next]\n",
                   "guess1.tst:2: here-document of page 'login' is not closed by a line 'END'"},
        RefusalRow{"[includes]\n/nonexistent/common.tst\n",
                   "guess1.tst:2: Cannot open file /nonexistent/common.tst"},
        // A sequence line that names no page, once the whole text is read.
        RefusalRow{"[home]\n$uri=/\n[testseq]\nhome\ncatalgo(q=1)\n[catalog]\n",
                   "guess1.tst:5: page 'catalgo' in [testseq] is not defined"},
        RefusalRow{"[initseq]\nlogin\n[home]\n",
                   "guess1.tst:2: page 'login' in [initseq] is not defined"},
        RefusalRow{"[home]\n[finalseq]\nhome \n",
                   "guess1.tst:3: page 'home ' in [finalseq] is not defined"}),
    casename::Of(&RefusalRow::text));

// Sequence lines may name pages defined after them; in script mode the test
// sequence is not walked, and its lines are not checked. A line of an
// included file that names no page is named with that file's line.
TEST(SequenceCheck, LooksAtTheWholeTextAndItsIncludes) {
  TempDir dir;
  const std::string flow = dir.Write("flow.tst", "[testseq]\nhome\n\nlogout\n");
  struct Row {
    std::string text;
    int parsed;
    std::string messages;
  } rows[] = {
      {"[testseq]\nhome\n[finalseq]\nhome\n[home]\n$uri=/\n", 1, ""},
      {"scriptfile=run.js\n[testseq]\nnothing\n[home]\n", 1, ""},
      {"scriptfile=run.js\n[finalseq]\nnothing\n[home]\n", 0,
       "seq.tst:3: page 'nothing' in [finalseq] is not defined"},
      {"[home]\n[includes]\n" + flow + "\n", 0,
       flow + ":4: page 'logout' in [testseq] is not defined"},
      {"[home]\n[logout]\n[includes]\n" + flow + "\n", 1, ""},
  };
  for (const Row& row : rows) {
    CTestSet* set = CreateTestSet(0);
    ASSERT_NE(set, nullptr);
    MessageLog log;
    EXPECT_EQ(ParseTest(set, "seq.tst", row.text.c_str()), row.parsed) << row.text;
    EXPECT_EQ(log.Joined(), row.messages) << row.text;
    FreeTestSet(set);
  }
}

// Slips in a sequence line's arguments parse, and each is named once with
// its file and line: a key that begins with a blank (the blank stays in the
// parameter's name) and a "$" key that is no page setting (the page stops
// reading its arguments there, so nothing after it is looked at either).
TEST(SequenceArgumentSlips, AreWarnedWithFileAndLine) {
  const std::string pages = "[home]\n$uri=/\n[search]\nq=shoes\n";
  struct Row {
    std::string lines;
    std::string messages;
  } rows[] = {
      {"search(q=shoes, $delay=2000)\n",
       "slip.tst:6: warning: ' $delay' in the arguments of page 'search' begins with a blank; it "
       "is sent as a request parameter of that name, blank included|"
       "slip.tst:1: warning: page [home] is named by no sequence, so it is never requested"},
      {"home($dealy=100,y=2)\n",
       "slip.tst:6: warning: '$dealy' in the arguments of page 'home' is no page setting; it and "
       "the arguments after it are not applied|"
       "slip.tst:3: warning: page [search] is named by no sequence, so it is never requested"},
      {"home\nsearch(q=a,\tx=1)\nhome($fail=/x/, $delay=x)\n",
       "slip.tst:7: warning: '\\tx' in the arguments of page 'search' begins with a blank; it is "
       "sent as a request parameter of that name, blank included|"
       "slip.tst:8: warning: '$fail' in the arguments of page 'home' is no page setting; it and "
       "the arguments after it are not applied"},
      // What the page reads cleanly says nothing: settings in any case,
      // quoted values, items without "=", a blank inside a value.
      {"search(q=shoes,$DELAY=2000,$uri=/s)\nsearch(\"q=a, b\",x,q= c)\nhome()\n", ""},
  };
  for (const Row& row : rows) {
    CTestSet* set = CreateTestSet(0);
    ASSERT_NE(set, nullptr);
    MessageLog log;
    const std::string text = pages + "[testseq]\n" + row.lines;
    EXPECT_EQ(ParseTest(set, "slip.tst", text.c_str()), 1) << row.lines;
    EXPECT_EQ(log.Joined(), row.messages) << row.lines;
    FreeTestSet(set);
  }
}

// A refusal inside an included file names that file and its own line; the
// including text adds nothing of its own.
TEST(RefusedInclude, NamesTheIncludedFile) {
  TempDir dir;
  const std::string common = dir.Write("common.tst", "clients=1\n[home]\n$fail=oops\n");
  CTestSet* set = CreateTestSet(0);
  ASSERT_NE(set, nullptr);
  MessageLog log;
  const std::string text = "requests=2\n[includes]\n" + common + "\n";
  EXPECT_EQ(ParseTest(set, "flow.tst", text.c_str()), 0);
  EXPECT_EQ(log.lines,
            std::vector<std::string>{common + ":3: Invalid regexp in $fail parameter"});
  FreeTestSet(set);
}

// Without a name the messages are the reasons alone; a text that parses
// sends nothing.
TEST(UnnamedText, TheReasonStandsAlone) {
  CTestSet* set = CreateTestSet(0);
  ASSERT_NE(set, nullptr);
  MessageLog log;
  EXPECT_EQ(ParseTest(set, nullptr, "clients=1\nthinktime=5\n"), 0);
  EXPECT_EQ(log.lines, std::vector<std::string>{"unknown option 'thinktime'"});
  log.Clear();
  EXPECT_EQ(ParseTest(set, "ok.tst", "clients=3\n[home]\n$uri=/\n"), 1);
  EXPECT_TRUE(log.lines.empty());
  FreeTestSet(set);
}

}  // namespace
