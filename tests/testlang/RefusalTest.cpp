// Refusals of test texts as a host meets them through ParseTest: one message
// that names the file, the line and the reason, for every way a text can be
// refused, silent ones of the setters included.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "engine/CTestSet.h"
#include "include/dulpcore.h"
#include "tests/CaseName.h"

namespace {

// A text parsed through the exports under a file name: whether it parsed,
// and every message joined with "|".
struct Parsed {
  int result = 0;
  std::string messages;
};

Parsed ParseAs(const char* name, const std::string& text) {
  Parsed parsed;
  CTestSet* set = CreateTestSet(0);
  if (set == nullptr) return parsed;
  MessageLog log;
  parsed.result = ParseTest(set, name, text.c_str());
  parsed.messages = log.Joined();
  FreeTestSet(set);
  return parsed;
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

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
        RefusalRow{"[p]\n$fail=Welcome\n", "guess1.tst:2: Invalid regexp in $fail parameter (no opening / at 1)"},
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
                   "guess1.tst:3: page 'home ' in [finalseq] is not defined"},
        // What a refusal quotes of the text reaches the terminal with its
        // control bytes escaped, and a long piece cut short.
        RefusalRow{"\x01\x02key\x1b[31m=1\n",
                   "guess1.tst:1: unknown option '\\x01\\x02key\\x1b[31m'"},
        RefusalRow{std::string(300, '\x01') + "=1\n",
                   "guess1.tst:1: unknown option '" + Repeated("\\x01", 120) + "...'"},
        RefusalRow{"[a\tb]\n[a\tb]\n", "guess1.tst:2: Duplicate page definition: a\\tb"},
        RefusalRow{"[p]\nq=$gvar(\x1bh\n", "guess1.tst:2: Syntax error in this line: q=$gvar(\\x1bh"},
        RefusalRow{"[testseq]\nho\x05me\n[home]\n",
                   "guess1.tst:2: page 'ho\\x05me' in [testseq] is not defined"},
        // A port past 16 bits would wrap to another one, 0 reaches none:
        // the option, a page's setting, a sequence line's argument and an
        // image URL are refused with the value as written.
        RefusalRow{"port=70000\n",
                   "guess1.tst:1: Value of port must be a number from 1 to 65535, not '70000'"},
        RefusalRow{"clients=1\nport=0\n",
                   "guess1.tst:2: Value of port must be a number from 1 to 65535, not '0'"},
        RefusalRow{"port=65536+8080\n",
                   "guess1.tst:1: Value of port must be a number from 1 to 65535, not "
                   "'65536+8080'"},
        RefusalRow{"port=4294967376\n",
                   "guess1.tst:1: Value of port must be a number from 1 to 65535, not "
                   "'4294967376'"},
        RefusalRow{"port=$gvar(port,65536)\n",
                   "guess1.tst:1: Value of port must be a number from 1 to 65535, not '65536'"},
        RefusalRow{"[p]\n$port=70000\n",
                   "guess1.tst:2: Value of $port must be a number from 1 to 65535, not '70000'"},
        RefusalRow{"[p]\n$PORT=-1\n",
                   "guess1.tst:2: Value of $port must be a number from 1 to 65535, not '-1'"},
        RefusalRow{"[p]\n$port=\n",
                   "guess1.tst:2: Value of $port must be a number from 1 to 65535, not ''"},
        RefusalRow{"[p]\n[testseq]\np(q=1,$port=65536)\n",
                   "guess1.tst:3: Value of $port must be a number from 1 to 65535, not '65536'"},
        RefusalRow{"[p]\n$images=/a.gif;http://127.0.0.1:70000/b.gif\n",
                   "guess1.tst:2: $images: the port of 'http://127.0.0.1:70000/b.gif' must be a "
                   "number from 1 to 65535, not '70000'"},
        RefusalRow{"[p]\n$images=//127.0.0.1:0/b.gif\n",
                   "guess1.tst:2: $images: the port of '//127.0.0.1:0/b.gif' must be a number "
                   "from 1 to 65535, not '0'"},
        RefusalRow{"[p]\n[finalseq]\np($images=https://h:/x.png)\n",
                   "guess1.tst:3: $images: the port of 'https://h:/x.png' must be a number from "
                   "1 to 65535, not ''"},
        // A proxy's port as the proxy choice reads it, whatever the
        // prefix; the message quotes the port and never the login.
        RefusalRow{"proxy=http://user:s3cr@t@127.0.0.1:70000\n",
                   "guess1.tst:1: The port of proxy must be a number from 1 to 65535, not "
                   "'70000'"},
        RefusalRow{"clients=1\nproxy=socks5://127.0.0.1:0/\n",
                   "guess1.tst:2: The port of proxy must be a number from 1 to 65535, not '0'"},
        RefusalRow{"proxy=127.0.0.1:65536+8080\n",
                   "guess1.tst:1: The port of proxy must be a number from 1 to 65535, not "
                   "'65536+8080'"},
        RefusalRow{"proxy=httpc:127.0.0.1:4294967376\n",
                   "guess1.tst:1: The port of proxy must be a number from 1 to 65535, not "
                   "'4294967376'"},
        RefusalRow{"proxy=socks4://127.0.0.1:\n",
                   "guess1.tst:1: The port of proxy must be a number from 1 to 65535, not ''"},
        RefusalRow{"proxy=http://[::1]:99999\n",
                   "guess1.tst:1: The port of proxy must be a number from 1 to 65535, not "
                   "'99999'"},
        // A "/" in the password ends the authority early: what then looks
        // like the port is the password's, and is not quoted.
        RefusalRow{"proxy=http://user:99999/pw@127.0.0.1:3128\n",
                   "guess1.tst:1: The port of proxy must be a number from 1 to 65535; a '/' in "
                   "its user information is written %2F"}),
    casename::Of(&RefusalRow::text));

// The ends of the port range, and what names no port, are taken.
TEST(PortRange, TheEndsOfTheRangeAndPortlessUrlsAreTaken) {
  const char* const kTexts[] = {
      "port=1\n[a]\n",
      "port=65535\n[a]\n",
      "[a]\n$port=8080\n$port= 443x\n",
      "[a]\n$$port=70000\n",  // a request parameter named $port
      "[a]\n$images=/a.gif;img.gif;http://127.0.0.1:65535/b.gif;//h/c?u=http://y:99999\n",
      "[a]\n[testseq]\na($port=1,$images=//h:80/x.gif)\n",
      "proxy=http://u:p%2F1@127.0.0.1:65535/\n[a]\n",
      "proxy=socks5://127.0.0.1:1\n[a]\n",
      "proxy=httpc://127.0.0.1\n[a]\n",
      "proxy=socks5:127.0.0.1:1085x\n[a]\n",
      "proxy=http://[::1]\n[a]\n",
      "proxy=\n[a]\n",
  };
  for (const char* text : kTexts) {
    const Parsed parsed = ParseAs("ports.tst", text);
    EXPECT_EQ(parsed.result, 1) << text;
    EXPECT_EQ(parsed.messages, "") << text;
  }
}

// What the parser reads of a file's bytes: a NUL byte would end the text
// there and lose what follows, so a file that holds one is refused with the
// line it stands on; a UTF-8 byte order mark in front of a file or text is
// read past, with any line ends.
TEST(TestBytes, NulIsRefusedAndByteOrderMarkReadPast) {
  using namespace std::string_literals;
  const std::string kBom = "\xEF\xBB\xBF";
  TempDir dir;
  struct Row {
    std::string bytes;
    int parsed;
    std::string messages;  // "FILE" stands for the file's path
    int32_t clients;
  } rows[] = {
      {"[general]\nclients=2\n[a]\n[b]\0\n[c]\n"s, 0, "FILE:4: the test holds a NUL byte", 1},
      {"clients=2\r\nrequests=2\rx=\0"s, 0, "FILE:3: the test holds a NUL byte", 1},
      {"\0"s, 0, "FILE:1: the test holds a NUL byte", 1},
      {kBom + "[general]\r\nclients=3\r\n[home]\r\n", 1, "", 3},
      // Only the first mark is no part of the text.
      {kBom + kBom + "clients=3\n", 0, "FILE:1: unknown option '" + kBom + "clients'", 1},
      {"clients=4\n" + kBom + "requests=2\n", 0, "FILE:2: unknown option '" + kBom + "requests'",
       4},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string path = dir.Write("t" + std::to_string(n++) + ".tst", row.bytes);
    std::string expected = row.messages;
    if (expected.rfind("FILE", 0) == 0) expected.replace(0, 4, path);
    for (const bool included : {false, true}) {
      CTestSet* set = CreateTestSet(0);
      ASSERT_NE(set, nullptr);
      MessageLog log;
      const std::string text = "[includes]\n" + path + "\n";
      const int parsed = included ? ParseTest(set, "outer.tst", text.c_str())
                                  : set->ParseFile(path.c_str());
      EXPECT_EQ(parsed, row.parsed) << path << (included ? " included" : "");
      EXPECT_EQ(log.Joined(), expected) << path << (included ? " included" : "");
      EXPECT_EQ(set->clients, row.clients) << path;
      FreeTestSet(set);
    }
  }
  // The host's own text, as ParseTest gets it.
  const Parsed parsed = ParseAs("bom.tst", kBom + "[general]\r\nclients=3\r\n[home]\r\n");
  EXPECT_EQ(parsed.result, 1);
  EXPECT_EQ(parsed.messages, "");
}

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
    const Parsed parsed = ParseAs("seq.tst", row.text);
    EXPECT_EQ(parsed.result, row.parsed) << row.text;
    EXPECT_EQ(parsed.messages, row.messages) << row.text;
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
    const Parsed parsed = ParseAs("slip.tst", pages + "[testseq]\n" + row.lines);
    EXPECT_EQ(parsed.result, 1) << row.lines;
    EXPECT_EQ(parsed.messages, row.messages) << row.lines;
  }
}

// The [general] delay takes its leading digits: a unit or a range after
// them is warned about as the page's $delay is. The warnings of the lines,
// a sequence line's arguments and an included file's lines among them, come
// in the order of the lines; those about the whole text come after them.
TEST(DelaySlips, AreWarnedInTheOrderOfTheLines) {
  TempDir dir;
  const std::string common = dir.Write("common.tst", "[finalseq]\ncart($delay=3s)\n");
  const std::string text = "[testseq]\nhome($delay=2x)\n[home]\n$delay=1s\n[general]\n"
                           "delay=1s\n[includes]\n" + common + "\n[general]\ndelay=500-1500\n"
                           "delay=250 \n[cart]\n[extra]\n";
  const Parsed parsed = ParseAs("d.tst", text);
  EXPECT_EQ(parsed.result, 1);
  EXPECT_EQ(parsed.messages,
            "d.tst:2: warning: $delay value '2x' is not a number or a range such as 500-1500; the "
            "think time is 2 ms|"
            "d.tst:4: warning: $delay value '1s' is not a number or a range such as 500-1500; the "
            "think time is 1 ms|"
            "d.tst:6: warning: delay value '1s' is not a number; the think time is 1 ms|" +
                common +
                ":2: warning: $delay value '3s' is not a number or a range such as 500-1500; the "
                "think time is 3 ms|"
                "d.tst:10: warning: delay value '500-1500' is not a number; the think time is "
                "500 ms|"
                "d.tst:13: warning: page [extra] is named by no sequence, so it is never "
                "requested");
}

// Slips in the sections that still parse, each warned about with the file
// and line of its section line: a page whose name is near a section's (a
// misspelt section line makes a page, and its lines become parameters), a
// page that no sequence names in sequence mode (never requested; in script
// mode the script may request it), a [testseq] without lines; and a chain
// of includes nested too deep, which is refused as such and not as a
// recursion.
TEST(SectionSlips, AreWarnedWithFileAndLine) {
  TempDir dir;
  const std::string cart = dir.Write("cart.tst", "[cart]\n");
  for (int i = 0; i < 70; ++i) {
    dir.Write("c" + std::to_string(i), "[includes]\n" + dir.Path("c" + std::to_string(i + 1)) + "\n");
  }
  dir.Write("c70", "[home]\n");
  const char kNeverRequested[] = " is named by no sequence, so it is never requested";
  struct Row {
    std::string text;
    int parsed;
    std::string messages;
  } rows[] = {
      {"[general]\nclients=1\n[home]\n[testsequence]\nhome\n", 1,
       "t.tst:4: warning: page [testsequence] is no section; its lines are settings and "
       "parameters of that page. Was the section [testseq] meant?"},
      {"[Headers]\nAccept: */*\n[scirpt]\n[genral]\n", 1,
       "t.tst:1: warning: page [Headers] is no section; its lines are settings and parameters of "
       "that page. Was the section [header] meant?|"
       "t.tst:3: warning: page [scirpt] is no section; its lines are settings and parameters of "
       "that page. Was the section [script] meant?|"
       "t.tst:4: warning: page [genral] is no section; its lines are settings and parameters of "
       "that page. Was the section [general] meant?"},
      // Page names of their own, near a section's name or not.
      {"[home]\n[tests]\n[init]\n[head]\n[generic]\n[loader]\n", 1, ""},
      {"[testseq]\nhome\n[home]\n[login]\n[initsq]\nhome\n", 1,
       std::string("t.tst:4: warning: page [login]") + kNeverRequested +
           "|t.tst:5: warning: page [initsq]" + kNeverRequested +
           "; was the section [initseq] meant?"},
      {"[initseq]\nlogin\n[testseq]\nhome\n[finalseq]\nlogout\n[home]\n[login]\n[logout]\n", 1,
       ""},
      {"scriptfile=run.js\n[testseq]\nhome\n[home]\n[login]\n[scripts]\n", 1,
       "t.tst:6: warning: page [scripts] is no section; its lines are settings and parameters of "
       "that page. Was the section [script] meant?"},
      // An included file's pages replace the test sequence with their own.
      {"[testseq]\nhome\n[home]\n[includes]\n" + cart + "\n", 1,
       std::string("t.tst:3: warning: page [home]") + kNeverRequested},
      {"[testseq]\nhome\n[home]\n[login]\n[includes]\n" + cart + "\n[testseq]\nlogin\ncart\n", 1,
       std::string("t.tst:3: warning: page [home]") + kNeverRequested},
      {"[testseq]\n[home]\n[cart]\n", 1,
       "t.tst:1: warning: [testseq] names no page; the test sequence is every page in the order "
       "of definition"},
      {"clients=1\n\n[testseq]\n", 1,
       "t.tst:3: warning: [testseq] names no page, and no page is defined"},
      {"[testseq]\nhome\n[home]\n[testseq]\n", 1, ""},
      {"scriptfile=run.js\n[testseq]\n", 1, ""},
      {"[includes]\n" + dir.Path("c0") + "\n", 0,
       dir.Path("c63") + ":2: Cannot include file " + dir.Path("c64") +
           ": includes nested deeper than 64"},
  };
  for (const Row& row : rows) {
    const Parsed parsed = ParseAs("t.tst", row.text);
    EXPECT_EQ(parsed.result, row.parsed) << row.text;
    EXPECT_EQ(parsed.messages, row.messages) << row.text;
  }
}

// A test file of binary bytes or in UTF-16 is refused with what the message
// quotes of it escaped: no raw control byte reaches the terminal. One that
// holds NUL bytes (UTF-16 does) is refused for them.
TEST(BinaryFile, IsQuotedEscaped) {
  TempDir dir;
  const std::string utf16 = dir.Write("u16.tst", std::string("\xff\xfe[\0g\0e\0n\0]\0\n\0", 14));
  const std::string binary =
      dir.Write("bin.tst", std::string("\x7f" "ELF\x02\x01\x01\x1b[0m\x07=\x03\x02", 15));
  const std::string nuls =
      dir.Write("nul.tst", std::string("\x7f" "ELF\x02\x01\x01\x1b[0m\x07=\x03\0\0\x02", 17));
  struct Row {
    std::string path;
    std::string message;
  } rows[] = {
      {utf16, utf16 + ":1: the test holds a NUL byte"},
      {binary, binary + ":1: unknown option '\\x7felf\\x02\\x01\\x01\\x1b[0m\\x07'"},
      {nuls, nuls + ":1: the test holds a NUL byte"},
  };
  for (const Row& row : rows) {
    CTestSet* set = CreateTestSet(0);
    ASSERT_NE(set, nullptr);
    MessageLog log;
    EXPECT_EQ(set->ParseFile(row.path.c_str()), 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{row.message});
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
            std::vector<std::string>{common + ":3: Invalid regexp in $fail parameter (no opening / at 1)"});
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
