// The test text parser: lines, "$gvar(" substitution, sections and their
// states, sequences, includes, the script section and here-documents.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "testlang/CPage.h"
#include "testlang/SequenceItem.h"
#include "tests/CaseName.h"

namespace {

class ParserTest : public ::testing::Test {
 protected:
  // Held by pointer so a test can replace it with a fresh set and parse again without duplicate
  // pages.
  std::unique_ptr<CTestSet> set = std::make_unique<CTestSet>();
  // Lives as long as the fixture, so messages from every parse in a test gather here until Clear.
  MessageLog log;

  // Always passes an empty first argument; only the text differs.
  int Parse(const std::string& text) { return set->ParseText("", text.c_str()); }
  // FindOrAdd returns the value's slot; the old string there is freed before the copy is stored,
  // and free of a new, null slot does nothing.
  void SetGlobal(const char* name, const char* value) {
    char** slot = set->gvars.FindOrAdd(name);
    std::free(*slot);
    *slot = strdup(value);
  }
  // Points into the set's page table, or is null when no page of that name was defined.
  CPage* Page(const char* name) {
    auto* node = set->pages.Find(name);
    return node != nullptr ? &node->value : nullptr;
  }
  std::vector<std::string> TestSeq() const { return DescribeSequence(set->testSeq); }
  std::vector<std::string> InitSeq() const { return DescribeSequence(set->initSeq); }
  std::vector<std::string> FinalSeq() const { return DescribeSequence(set->finalSeq); }
  std::vector<std::string> Headers() const { return DescribeSequence(set->headerLines); }
  // scriptText is a DynBuf, so its length comes from DynBufLength; "NULL" marks the case with no
  // script.
  std::string Script() const {
    return set->scriptText != nullptr ? std::string(set->scriptText, DynBufLength(set->scriptText))
                                      : "NULL";
  }
  // The counts are kept apart from the lists, and each parse must leave them equal to the list
  // lengths.
  void ExpectCountsMatchLists() const {
    EXPECT_EQ(set->initSeqCount, static_cast<int32_t>(InitSeq().size()));
    EXPECT_EQ(set->testSeqCount, static_cast<int32_t>(TestSeq().size()));
    EXPECT_EQ(set->finalSeqCount, static_cast<int32_t>(FinalSeq().size()));
  }
};

TEST_F(ParserTest, CommentsAndBlankLinesChangeNothing) {
  // A ";" after leading blanks still marks a comment, even when the rest looks like a section or
  // an unfinished $gvar call.
  EXPECT_EQ(Parse("; a comment\n\n   \n\t \t\n;[page]\n  ; $gvar(x\n"), 1);
  EXPECT_EQ(set->pages.count, 0);
  EXPECT_EQ(set->pageCount, 0);
  EXPECT_EQ(log.Joined(), "");
}

TEST_F(ParserTest, GeneralLines) {
  // Options before any section go to the general settings; option names match regardless of case.
  EXPECT_EQ(Parse("requests=7\n[General]\nCLIENTS=5\n"), 1);
  EXPECT_EQ(set->requests, 7);
  EXPECT_EQ(set->clients, 5);
  // The blanks around "=" make the value unreadable as an integer.
  EXPECT_EQ(Parse("clients = 5\n"), 0);
  EXPECT_EQ(log.Joined(), "Integer number expected as a value of clients");
  log.Clear();
  EXPECT_EQ(Parse("foo=1\n"), 0);
  EXPECT_EQ(log.Joined(), "unknown option 'foo'");
}

TEST_F(ParserTest, LineEndsAgree) {
  // The tab and \x01 after "3" do not stop requests being read as 3; the leading blanks before
  // "a(x=1)" are dropped.
  const std::string text =
      "[general]\nrequests=3\t\x01\n[initseq]\n  a(x=1)\n[p]\n$uri=/x  \nv=1\n[a]\n";
  for (const char* end : {"\n", "\r\n", "\r"}) {
    // A fresh set for each line end, since a second [p] in the same set would be a duplicate page.
    set = std::make_unique<CTestSet>();
    ASSERT_EQ(Parse(WithLineEnds(text, end)), 1) << end;
    EXPECT_EQ(set->requests, 3);
    EXPECT_EQ(InitSeq(), std::vector<std::string>{"a(x=1)"});
    ASSERT_NE(Page("p"), nullptr);
    EXPECT_STREQ(Page("p")->uri, "/x  ");  // trailing blanks stay
    EXPECT_EQ(DescribeParams(Page("p")->params->head), std::vector<std::string>{"v=lit[1]"});
  }
}

TEST_F(ParserTest, SectionNames) {
  // "[General] " ends in a blank, not "]", so it becomes a page named with its brackets;
  // "[GENERAL]" and "[TestSeq]" match regardless of case.
  ASSERT_EQ(Parse("[General] \n[GENERAL]\nclients=2\n[TestSeq]\nhome\n[home]\n"), 1);
  EXPECT_NE(Page("[General] "), nullptr);  // last character is no "]"
  EXPECT_EQ(set->clients, 2);
  EXPECT_EQ(TestSeq(), std::vector<std::string>{"home"});
}

struct GvarCase {
  const char* line;
  const char* server;  // the server option after the line
};

class GvarSubstitution : public ::testing::TestWithParam<GvarCase> {};

TEST_P(GvarSubstitution, ReplacesTheCalls) {
  CTestSet set;
  *set.gvars.FindOrAdd("host") = strdup("h1");
  *set.gvars.FindOrAdd("self") = strdup("$gvar(host)");
  MessageLog log;
  ASSERT_EQ(set.ParseText("", GetParam().line), 1) << log.Joined();
  EXPECT_STREQ(set.server, GetParam().server);
}

// An unknown name gives the text after its comma or else nothing, a known name ignores its
// default, and a call with a default but no ")" still ends at the end of the line.
INSTANTIATE_TEST_SUITE_P(
    Lines, GvarSubstitution,
    ::testing::Values(GvarCase{"server=$gvar(host)", "h1"}, GvarCase{"server=$GVAR(host)", "h1"},
                      GvarCase{"server=$gvar(host):80", "h1:80"},
                      GvarCase{"server=$gvar(nohost,def)", "def"},
                      GvarCase{"server=$gvar(nohost)x", "x"},
                      GvarCase{"server=$gvar(host)$gvar(host)", "h1h1"},
                      GvarCase{"server=$gvar(nohost,def", "def"},
                      GvarCase{"server=$gvar(Host,d)", "d"},  // names compare exactly
                      GvarCase{"server=$gvar(host,ignored)", "h1"},
                      GvarCase{"server=$gvar(self)", "$gvar(host)"}),
    casename::Of(&GvarCase::line));

// A header line that $gvar() leaves empty or blank adds none, wherever it
// stands; one that a value gives a line end is refused, the value unnamed.
TEST_F(ParserTest, HeaderLinesOfGlobals) {
  SetGlobal("empty", "");
  SetGlobal("blank", " \t ");
  // A value holding CR LF pairs, used below to build header lines that would split.
  SetGlobal("split", "s3cret\r\n\r\nGET /x");
  EXPECT_EQ(Parse("[header]\n$gvar(empty)\nX-A: 1\n$gvar(blank)\n[p]\n$custom=$gvar(empty)\n"
                  "$custom=$gvar(blank)\n$custom=X-B: 2\n$header=$gvar(empty)\n"
                  "$header=$gvar(blank)\n[q]\n$custom=$gvar(empty)\n"),
            1);
  // The empty and blank lines under [header] add nothing, leaving only the written one.
  EXPECT_EQ(Headers(), std::vector<std::string>{"X-A: 1"});
  // A kept $custom line is stored with CR LF appended.
  EXPECT_STREQ(Page("p")->customText, "X-B: 2\r\n");
  EXPECT_EQ(Page("p")->headerText, nullptr);
  EXPECT_EQ(Page("q")->customText, nullptr);
  EXPECT_EQ(log.Joined(), "");
  // The same refusal in the header section, in $custom and in $header.
  for (const char* text : {"[header]\nX-C: $gvar(split)\n", "[p]\n$custom=X-C: $gvar(split)\n",
                           "[p]\n$header=$gvar(split)\n"}) {
    // A fresh set and global for each text, since [p] would otherwise be a duplicate page.
    set = std::make_unique<CTestSet>();
    SetGlobal("split", "s3cret\r\n\r\nGET /x");
    log.Clear();
    EXPECT_EQ(Parse(text), 0) << text;
    EXPECT_NE(log.Joined().find("a header line holds a line end"), std::string::npos) << text;
    // The message must not contain the global's value.
    EXPECT_EQ(log.Joined().find("s3cret"), std::string::npos) << text;
  }
}

TEST_F(ParserTest, GvarNameMustEnd) {
  // Without a comma and default, a call that never closes is refused, and the line is quoted.
  EXPECT_EQ(Parse("server=$gvar(host\n"), 0);
  EXPECT_EQ(log.Joined(), "Syntax error in this line: server=$gvar(host");
}

TEST_F(ParserTest, LongLinesAndValues) {
  std::string big(100 * 1000, 'v');
  SetGlobal("big", big.c_str());
  // A one-mebibyte line, alongside two 100,000-character globals joined into one value.
  std::string line(1024 * 1024, 'x');
  ASSERT_EQ(Parse("[p]\na=" + line + "\nb=$gvar(big)$gvar(big)\n"), 1);
  auto params = DescribeParams(Page("p")->params->head);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0], "a=lit[" + line + "]");
  EXPECT_EQ(params[1], "b=lit[" + big + big + "]");
}

TEST_F(ParserTest, ManyCallsOnOneLine) {
  SetGlobal("g", "ab");
  std::string line = "[p]\nv=";
  // 100,000 calls on one line, each replaced by "ab" followed by the "-".
  for (int i = 0; i < 100000; ++i) line += "$gvar(g)-";
  ASSERT_EQ(Parse(line + "\n"), 1);
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "ab-";
  EXPECT_EQ(DescribeParams(Page("p")->params->head)[0], "v=lit[" + expected + "]");
}

TEST_F(ParserTest, ImplicitAndExplicitTestSequence) {
  // Without a [testseq] section, the pages form the test sequence in definition order.
  ASSERT_EQ(Parse("[a]\n[b]\n[c]\n"), 1);
  EXPECT_EQ(TestSeq(), (std::vector<std::string>{"a", "b", "c"}));
  ExpectCountsMatchLists();

  set = std::make_unique<CTestSet>();
  // Lines under [testseq] replace the implicit list; "[login ]" is a page distinct from "[login]".
  ASSERT_EQ(Parse("[a]\n[b]\n[testseq]\nb\nlogin(user=a)\nlogin (x)\n[c]\n[login]\n[login ]\n"),
            1);
  EXPECT_EQ(TestSeq(), (std::vector<std::string>{"b", "login(user=a)", "login (x)"}));
  // The arguments keep everything after "(", including the closing ")".
  EXPECT_STREQ(set->testSeq->next->args, "user=a)");
  // With a blank before "(", the item's text keeps that blank.
  EXPECT_STREQ(set->testSeq->next->next->text, "login ");
  ExpectCountsMatchLists();

  set = std::make_unique<CTestSet>();
  // An empty [testseq] section leaves the implicit list in place and still counts both pages.
  ASSERT_EQ(Parse("[a]\n[testseq]\n[b]\n"), 1);  // no lines: the implicit list stays
  EXPECT_EQ(TestSeq(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(set->pageCount, 2);
}

TEST_F(ParserTest, PagesAndTheirDefaults) {
  // [general] settings reach only pages defined after them, so "early" keeps "/" and method 0.
  ASSERT_EQ(Parse("[early]\n[general]\nuri=/start\nmethod=POST\ndelay=250\nkeepalive=1\n"
                  "port=8080\n[late]\n[Late]\n"),
            1);
  EXPECT_STREQ(Page("early")->uri, "/");
  EXPECT_EQ(Page("early")->method, 0);
  EXPECT_STREQ(Page("late")->uri, "/start");
  EXPECT_STREQ(Page("late")->name, "late");
  EXPECT_EQ(Page("late")->method, 1);
  EXPECT_EQ(Page("late")->delay, 250);
  EXPECT_EQ(Page("late")->keepalive, 1);
  EXPECT_EQ(Page("late")->port, 8080);
  // Page names compare case-sensitively, so "Late" is a page of its own.
  EXPECT_NE(Page("Late"), nullptr);
  // A page already defined by an earlier parse of the same set is still a duplicate.
  EXPECT_EQ(Parse("[late]\n"), 0);
  EXPECT_EQ(log.Joined(), "Duplicate page definition: late");
  EXPECT_EQ(set->pageCount, 4);
}

TEST_F(ParserTest, ScriptSection) {
  // Script lines lose their leading blanks and ";" lines are dropped, but a bracketed line is kept
  // as script; parsing resumes after [/script].
  ASSERT_EQ(Parse("[script]\n  sub main\n[not a section]\n; dropped\n[/script]\nclients=3\n"), 1);
  EXPECT_EQ(Script(), "sub main\n[not a section]\n");
  EXPECT_EQ(set->clients, 3);
  // After endofscript=END, "[/script]" is plain script text; each parse appends to the script
  // already held.
  ASSERT_EQ(Parse("endofscript=END\n[script]\nmore\n[/script]\nEND\n"), 1);
  EXPECT_EQ(Script(), "sub main\n[not a section]\nmore\n[/script]\n");
  // A script never closed runs to the end of the text, and the parse still succeeds.
  ASSERT_EQ(Parse("[script]\nunterminated\n"), 1);
  EXPECT_EQ(Script(), "sub main\n[not a section]\nmore\n[/script]\nunterminated\n");
}

TEST_F(ParserTest, HereDocuments) {
  // The body's leading blanks are dropped and its lines are split into pieces like a value, but
  // "$$" and "&" stay literal inside a literal run.
  ASSERT_EQ(Parse("[p]\n$content=<<END\nid=$Seq(n,1)&x\n  $$ 100%\nEND\nafter=1\n"), 1);
  EXPECT_EQ(DescribeParams(Page("p")->params->head),
            (std::vector<std::string>{"pcontent=lit[id=]", "pcontent=Seq[n,1,0,w1,#0]",
                                      "pcontent=lit[&x\n$$ 100%\n]", "after=lit[1]"}));
  ASSERT_NE(Page("p")->content, nullptr);
  EXPECT_EQ(DynBufLength(Page("p")->content), 0);  // split: empty but present
  // Interrupted by a section line, or by the end of the text: the body
  // would go out empty, so the parse is refused; what was read stays unsplit.
  EXPECT_EQ(Parse("[q]\n$xmlcontent=<<EOT\n<a>\n[r]\n"), 0);
  EXPECT_EQ(log.Joined(), "here-document of page 'q' is not closed by a line 'EOT'");
  EXPECT_STREQ(Page("q")->content, "<a>\n");
  EXPECT_EQ(Page("q")->params->head, nullptr);
  EXPECT_EQ(Page("r"), nullptr);
  log.Clear();
  EXPECT_EQ(Parse("[s]\n$content=<<E\nopen\n"), 0);
  EXPECT_EQ(log.Joined(), "here-document of page 's' is not closed by a line 'E'");
  EXPECT_STREQ(Page("s")->content, "open\n");
  log.Clear();
  // An end line that looks like a section line still ends the body.
  ASSERT_EQ(Parse("[t]\n$content=<<[END]\nx=1\n[END]\n"), 1) << log.Joined();
  EXPECT_EQ(DescribeParams(Page("t")->params->head),
            (std::vector<std::string>{"pcontent=lit[x=1\n]"}));
}

TEST_F(ParserTest, SecondParse) {
  // A first parse that fills header lines, both lists and several pages.
  ASSERT_EQ(Parse("[header]\nA: 1\n[initseq]\ni1\n[finalseq]\nf1\n[home]\n[i1]\n[f1]\n[i2]\n"), 1);
  ASSERT_EQ(Parse("[header]\nB: 2\n[initseq]\ni2\n[other]\n"), 1);
  // Header lines from a second parse are appended to those already held.
  EXPECT_EQ(Headers(), (std::vector<std::string>{"A: 1", "B: 2"}));
  // A list written again is replaced, and the implicit test list restarts with "other".
  EXPECT_EQ(InitSeq(), std::vector<std::string>{"i2"});
  EXPECT_EQ(FinalSeq(), std::vector<std::string>{"f1"});  // not written: kept
  EXPECT_EQ(TestSeq(), std::vector<std::string>{"other"});
  ExpectCountsMatchLists();
  EXPECT_EQ(Parse("[home]\n"), 0);
  // Pages from the first parse still count as defined.
  EXPECT_EQ(log.Joined(), "Duplicate page definition: home");
}

class IncludeTest : public ParserTest {
 protected:
  TempDir dir;
};

TEST_F(IncludeTest, IncludedPagesAndLists) {
  // The included file sets an option, adds a header, writes its own initseq and defines two pages.
  std::string inc = dir.Write("inc.test",
                              "clients=9\n[header]\nFrom: inc\n[initseq]\nii\n[a]\n[b]\n");
  // The outer text has pages, headers and an initseq both before and after the include.
  ASSERT_EQ(Parse("[header]\nFirst: 1\n[initseq]\nmine\n[x]\n[ii]\n[f]\n[includes]\n" + inc +
                  "\n[header]\nLast: 1\n[finalseq]\nf\n"),
            1)
      << log.Joined();
  EXPECT_EQ(set->clients, 9);
  EXPECT_EQ(Headers(), (std::vector<std::string>{"First: 1", "From: inc", "Last: 1"}));
  // The included initseq replaces the outer "mine".
  EXPECT_EQ(InitSeq(), std::vector<std::string>{"ii"});
  // The included pages restart the implicit test list, dropping x, ii and f.
  EXPECT_EQ(TestSeq(), (std::vector<std::string>{"a", "b"}));
  ExpectCountsMatchLists();

  // A page after the include starts the implicit list afresh; a list the
  // include did not write goes on.
  set = std::make_unique<CTestSet>();
  // An included file holding only pages, to show which lists carry on after it.
  std::string pagesOnly = dir.Write("pages.test", "[a]\n[b]\n");
  ASSERT_EQ(Parse("[initseq]\ni1\n[x]\n[i1]\n[i2]\n[includes]\n" + pagesOnly +
                  "\n[initseq]\ni2\n[y]\n"),
            1);
  EXPECT_EQ(TestSeq(), std::vector<std::string>{"y"});
  EXPECT_EQ(InitSeq(), (std::vector<std::string>{"i1", "i2"}));
  ExpectCountsMatchLists();
}

TEST_F(IncludeTest, ParseFileReadsAWholeFile) {
  // CR LF lines, a last line without its end, and a page with a parameter
  // (a NUL byte refuses the file: RefusalTest).
  std::string file = dir.Write("whole.test", "[p]\r\nv=1\r\n[q]");
  // ParseFile reads the whole file as text, with the same results ParseText would give.
  ASSERT_EQ(set->ParseFile(file.c_str()), 1) << log.Joined();
  EXPECT_EQ(TestSeq(), (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(DescribeParams(Page("p")->params->head), std::vector<std::string>{"v=lit[1]"});
}

TEST_F(IncludeTest, FilesThatCannotBeRead) {
  std::string missing = dir.Path("missing.test");
  // A missing file, a directory and /dev/zero are all refused with the same message.
  EXPECT_EQ(Parse("[includes]\n" + missing + "\n"), 0);
  EXPECT_EQ(log.Joined(), "Cannot open file " + missing);
  log.Clear();
  EXPECT_EQ(Parse("[includes]\n" + dir.path() + "\n"), 0);
  EXPECT_EQ(log.Joined(), "Cannot open file " + dir.path());
  log.Clear();
  EXPECT_EQ(Parse("[includes]\n/dev/zero\n"), 0);
  EXPECT_EQ(log.Joined(), "Cannot open file /dev/zero");
  log.Clear();
  EXPECT_EQ(set->ParseFile(missing.c_str()), 0);
  EXPECT_EQ(log.Joined(), "Cannot open file " + missing);
}

TEST_F(IncludeTest, RecursiveIncludesFail) {
  std::string self = dir.Path("self.test");
  // A file that includes itself.
  dir.Write("self.test", "[includes]\n" + self + "\n");
  EXPECT_EQ(Parse("[includes]\n" + self + "\n"), 0);
  // The message is prefixed with the including file and the line of the include.
  EXPECT_EQ(log.Joined(), self + ":2: Recursive include of file " + self);
  log.Clear();

  // a -> b -> a, with a reached under another spelling of its path.
  std::string a = dir.Path("a.test");
  dir.Write("a.test", "[includes]\n" + dir.Path("b.test") + "\n");
  // The "/./" spelling still resolves to a.test, and the loop is caught.
  dir.Write("b.test", "[includes]\n" + dir.path() + "/./a.test\n");
  EXPECT_EQ(Parse("[includes]\n" + a + "\n"), 0);
  EXPECT_EQ(log.Joined(),
            dir.Path("b.test") + ":2: Recursive include of file " + dir.path() + "/./a.test");
  log.Clear();

  // A chain of 70 distinct files nests past the limit: no recursion, and
  // the message says so.
  for (int i = 0; i < 70; ++i) {
    // Each c<i> includes c<i+1>, so entering at c0 builds a 71-file chain.
    dir.Write("c" + std::to_string(i), "[includes]\n" + dir.Path("c" + std::to_string(i + 1)) + "\n");
  }
  // The end of the chain sets an option the last test checks.
  dir.Write("c70", "clients=4\n");
  EXPECT_EQ(Parse("[includes]\n" + dir.Path("c0") + "\n"), 0);
  // The refusal comes when c63 tries to include c64, the 65th level.
  EXPECT_EQ(log.Joined(), dir.Path("c63") + ":2: Cannot include file " + dir.Path("c64") +
                             ": includes nested deeper than 64");
  log.Clear();
  // 64 levels are fine.
  EXPECT_EQ(Parse("[includes]\n" + dir.Path("c7") + "\n"), 1) << log.Joined();
  // The option from c70 shows that the deepest file was read.
  EXPECT_EQ(set->clients, 4);
}

struct ErrorRow {
  const char* text;
  const char* message;
};

class ParseErrorTable : public ::testing::TestWithParam<ErrorRow> {};

// Every refusal fails the parse with exactly one message at the host.
TEST_P(ParseErrorTable, FailsWithExactlyThisMessage) {
  CTestSet set;
  MessageLog log;
  // A fresh set for each row, so no earlier page or global interferes.
  EXPECT_EQ(set.ParseText("", GetParam().text), 0);
  EXPECT_EQ(log.Joined(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ParseErrorTable,
    ::testing::Values(
        ErrorRow{"server=$gvar(host", "Syntax error in this line: server=$gvar(host"},
        ErrorRow{"[home]\n[home]\n", "Duplicate page definition: home"},
        ErrorRow{"clients = 5\n", "Integer number expected as a value of clients"},
        ErrorRow{"foo=1\n", "unknown option 'foo'"},
        ErrorRow{"[p]\n$fail=Welcome\n", "Invalid regexp in $fail parameter (no opening / at 1)"},
        ErrorRow{"[p]\n$fail=/(Welcome/\n", "Invalid regexp in $fail parameter (unclosed group at 1)"},
        ErrorRow{"[p]\n$exportvar=sid,x\n", "Regexp expected at $exporvar=sid,x"},
        ErrorRow{"[p]\n$exportvar=sid,/x/\n", "Invalud $exportvar syntax"},
        ErrorRow{"[p]\n$exportvar=sid,/x/,\n", "Invalud $exportvar syntax"},
        ErrorRow{"[p]\n$exportvar=sid,/(/,$1\n", "Invalid regexp:/(/ (unclosed group at 1)"},
        ErrorRow{"[p]\n; note\n\n$content=<x\n", "Syntax error at line 4"},
        ErrorRow{"[p]\r\n; note\r\n\r\n$content=<x\r\n", "Syntax error at line 4"},
        ErrorRow{"[p]\nv=$NRand(x)\n", "Invalid usage of $NRand(x)"},
        ErrorRow{"[p]\nv=$ARand(x)\n", "Invalid usage of (x)"},
        ErrorRow{"[p]\nv=$Seq(a,1\n", "Invalid usage of $Seq"},
        ErrorRow{"[p]\nv=$RegExp(x)\n", "Invalid regexp parameter usage"},
        ErrorRow{"[p]\nv=$RegExp(/abc\n", "Invalid regexp parameter usage"},
        ErrorRow{"[p]\nv=$RegExp(/x/)\n", "Invalid regexp parameter usage"},
        ErrorRow{"[p]\nv=$RegExp(/(/,$1)\n",
                 "Invalid regular expression for regexp parameter: /(/ (unclosed group at 1)"},
        ErrorRow{"[p]\nv=$rxname(/x/,$1)\n", "Invalid $rxname usage"},
        ErrorRow{"[p]\nv=$rxname(/(/,$1),v\n", "Invalid regexp:/(/ (unclosed group at 1)"},
        ErrorRow{"[p]\nv=$varx(a)\n", "'(' expected in after $var"},
        ErrorRow{"[p]\nv=$clid\n", "'(' expected in after $clid"},
        ErrorRow{"[p]\nv=$list\n", "'(' expected in after $list"},
        ErrorRow{"[p]\nv=$Unknown(1)\n", "Unknown $ parameter Unknown(1)"}),
    casename::Of(&ErrorRow::text));

class ContentFileTest : public IncludeTest {};

TEST_F(ContentFileTest, FilesThatCannotBeUsed) {
  std::string missing = dir.Path("none.txt");
  // A $content value that is not "<" or "<<" is read as a file to load.
  EXPECT_EQ(Parse("[p]\n$content=" + missing + "\n"), 0);
  EXPECT_EQ(log.Joined(), "Failed to open page content file:" + missing);
  log.Clear();
  EXPECT_EQ(Parse("[q]\n$content=" + dir.path() + "\n"), 0);
  EXPECT_EQ(log.Joined(), "Failed to open page content file:" + dir.path());
  log.Clear();
  // A file with a NUL byte, written with its explicit length of 3 so the NUL is kept.
  std::string nul = dir.Write("nul.txt", std::string("a\0b", 3));
  EXPECT_EQ(Parse("[r]\n$content=" + nul + "\n"), 0);
  EXPECT_EQ(log.Joined(), "NUL byte in page content file:" + nul);
  // A refused file leaves the page with no content.
  EXPECT_EQ(Page("r")->content, nullptr);
}

TEST_F(ContentFileTest, LiteralRunsGoByteForByte) {
  // "$$x", "$word", "100%", CR LF and high bytes are all meant to stay as written in a literal
  // run.
  std::string body = "a=1&b=$$x $word 100%\r\n\x80\xff$!";
  // Recognised calls become pieces of their own, an unclosed "$UrlParam(u" stays literal, and a
  // $Seq with "&" in its arguments is refused.
  body += "$nrand(1,5)tail$Seq(s,1&$x)$Hidden(h)$UrlParam(u";
  std::string file = dir.Write("body.txt", body);
  // Parameters before and after the file stay in order around its pieces.
  ASSERT_EQ(Parse("[p]\nfirst=1\n$content=" + file + "\nlast=2\n"), 1) << log.Joined();
  EXPECT_EQ(DescribeParams(Page("p")->params->head),
            (std::vector<std::string>{
                "first=lit[1]", "pcontent=lit[a=1&b=$$x $word 100%\r\n\x80\xff$!]",
                "pcontent=NRand[1,5,]", "pcontent=lit[tail]", "pcontent=Hidden[h]",
                "pcontent=lit[$UrlParam(u]", "last=lit[2]"}));
  // The Seq call failed on its "&" piece: its message, nothing added.
  EXPECT_EQ(log.Joined(), "Invalid usage of $Seq");
}

}  // namespace
