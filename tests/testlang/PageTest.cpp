// Page definitions: settings, page keywords, copies and what they share.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "testlang/CPage.h"
#include "testlang/ExportVarRule.h"
#include "tests/CaseName.h"

namespace {

// Pointer to an int32_t member of CPage, so one test body can check any integer field.
struct SettingCase {
  const char* line;
  int32_t CPage::*field;
  int32_t expected;
};

class PageSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(PageSetting, SetsTheField) {
  CPage page;
  // Preset to -7 so that a case expecting 0 proves SetOptions wrote 0 rather than leaving the
  // field alone.
  page.*GetParam().field = -7;
  // The second argument is 1 here, as for a page's own line. PageSettings.SequenceLineArguments
  // passes 0 for a comma-separated argument list ended by ")".
  EXPECT_EQ(page.SetOptions(GetParam().line, 1), 1);
  EXPECT_EQ(page.*GetParam().field, GetParam().expected) << GetParam().line;
  page.FreeStrings();
}

// Traced values: keys match in any case, so "$DELAY=x" reads a non-number as 0. A method other
// than GET in any case, even an empty one, gives 1. Port reading skips leading spaces, stops at
// the first non-digit (8080x gives 8080) and clamps to the int32_t range.
INSTANTIATE_TEST_SUITE_P(
    Lines, PageSetting,
    ::testing::Values(
        SettingCase{"$delay=500-1500", &CPage::delay, 500},
        SettingCase{"$delay=500-1500", &CPage::delayMax, 1500},
        SettingCase{"$delay=500", &CPage::delayMax, 0}, SettingCase{"$DELAY=x", &CPage::delay, 0},
        SettingCase{"$method=GET", &CPage::method, 0}, SettingCase{"$method=get", &CPage::method, 0},
        SettingCase{"$Method=Get", &CPage::method, 0}, SettingCase{"$method=POST", &CPage::method, 1},
        SettingCase{"$method=HEAD", &CPage::method, 1}, SettingCase{"$method=", &CPage::method, 1},
        SettingCase{"$port=8080x", &CPage::port, 8080}, SettingCase{"$port= 81", &CPage::port, 81},
        SettingCase{"$port=99999999999", &CPage::port, 2147483647},
        SettingCase{"$port=-99999999999", &CPage::port, -2147483647 - 1},
        SettingCase{"$keepalive=1", &CPage::keepalive, 1},
        SettingCase{"$multipart=1", &CPage::multipart, 1},
        SettingCase{"$secure=2", &CPage::secure, 2}),
    casename::Of(&SettingCase::line));

// Copies the page's image URLs in stored order.
std::vector<std::string> Images(const CPage& page) {
  std::vector<std::string> out;
  for (const char* url : page.images) out.push_back(url);
  return out;
}

// Images add up across lines. An empty entry ends its line's list: "c.gif;;d.gif" keeps only
// c.gif, ";e.gif" keeps nothing, and "f.gif;" keeps f.gif.
TEST(PageSettings, ImagesAndTexts) {
  CPage page;
  EXPECT_EQ(page.SetOptions("$images=a.gif;b.gif", 1), 1);
  EXPECT_EQ(page.SetOptions("$images=c.gif;;d.gif", 1), 1);
  EXPECT_EQ(page.SetOptions("$images=;e.gif", 1), 1);
  EXPECT_EQ(page.SetOptions("$images=f.gif;", 1), 1);
  EXPECT_EQ(Images(page), (std::vector<std::string>{"a.gif", "b.gif", "c.gif", "f.gif"}));
  // Only the first "=" splits key from value, so the uri keeps its own "=".
  EXPECT_EQ(page.SetOptions("$uri=/a=b", 1), 1);
  EXPECT_STREQ(page.uri, "/a=b");
  EXPECT_EQ(page.SetOptions("$server=h:1", 1), 1);
  EXPECT_STREQ(page.server, "h:1");
  // An unknown "$" key is refused with 0.
  EXPECT_EQ(page.SetOptions("$nosuch=1", 1), 0);
  EXPECT_EQ(page.SetOptions("$uri", 1), 1);  // no "=": passed over
  page.FreeStrings();
}

// Arguments are split at commas, a quoted argument keeps its commas, and ")" ends the list, so the
// text after it is dropped. "user", already a parameter of [p], becomes an override; the names the
// page lacks become local parameters.
TEST(PageSettings, SequenceLineArguments) {
  CTestSet set;
  ASSERT_EQ(set.ParseText("", "[p]\nuser=a\n"), 1);
  CPage& page = set.pages.Find("p")->value;
  EXPECT_EQ(page.SetOptions("$uri=/x,user=bob,\"note=a,b\",fresh=1)ignored", 0), 1);
  EXPECT_STREQ(page.uri, "/x");
  ASSERT_NE(page.overrides, nullptr);
  EXPECT_STREQ(page.overrides->Find("user")->value, "bob");
  EXPECT_EQ(DescribeParams(page.localParams),
            (std::vector<std::string>{"note=lit[a,b]", "fresh=lit[1]"}));
  // Setting an existing override again replaces its value, so the map still holds one entry.
  EXPECT_EQ(page.SetOptions("user=carl)", 0), 1);  // an override is replaced
  EXPECT_STREQ(page.overrides->Find("user")->value, "carl");
  EXPECT_EQ(page.overrides->count, 1);
  // An unknown "$" key stops there; what came before stays applied.
  EXPECT_EQ(page.SetOptions("$port=1,$bogus=2,$port=3)", 0), 0);
  EXPECT_EQ(page.port, 1);
  // Clearing frees the local parameters only; the overrides map is kept, emptied.
  page.ClearLocalParams();
  EXPECT_EQ(page.localParams, nullptr);
  ASSERT_NE(page.overrides, nullptr);  // the empty map stays
  EXPECT_EQ(page.overrides->count, 0);
}

class PageLines : public ::testing::Test {
 protected:
  CTestSet set;
  MessageLog log;
  // Parses lines as the body of a page [p] and returns that page, or nullptr if the text is
  // refused.
  CPage* Parse(const std::string& lines) {
    if (set.ParseText("", ("[p]\n" + lines).c_str()) != 1) return nullptr;
    return &set.pages.Find("p")->value;
  }
};

TEST_F(PageLines, DollarKeysThatAreNoSettings) {
  // Leading "$$" loses one "$", an unknown "$" key is kept as is, and "$uri =" with a space is no
  // setting, so all four lines become parameters and uri keeps "/".
  CPage* page = Parse("$$uri=x\n$foo=1\n$uri =/y\n$$$z=2\n");
  ASSERT_NE(page, nullptr) << log.Joined();
  EXPECT_STREQ(page->uri, "/");
  EXPECT_EQ(DescribeParams(page->params->head),
            (std::vector<std::string>{"$uri=lit[x]", "$foo=lit[1]", "$uri=lit[/y]", "$$z=lit[2]"}));
}

// Slips that the page lines accept are kept as the lines say, with one
// warning each that names the line; "$$" names a parameter on purpose.
TEST_F(PageLines, SlipsAreKeptAndWarnedOnce) {
  TempDir dir;
  const std::string upload = dir.Write("upload.txt", "data");
  // Five lines become parameters: $urll, $uri, $x, up and f. The delay lines apply in turn, and
  // the last, "1s", reads as 1 and resets delayMax to 0. "$$x", " 200 " and the existing upload
  // file give no warning.
  CPage* page = Parse("$urll=/index.html\n$uri =/y\n$$x=1\n$delay=500-1500\n$delay= 200 \n"
                      "$DELAY=1s\nup=$File(" + upload +
                      ")\nf=$File(/nonexistent/u.txt,text/plain)\n");
  ASSERT_NE(page, nullptr) << log.Joined();
  EXPECT_EQ(DescribeParams(page->params->head).size(), 5u);
  EXPECT_EQ(page->delay, 1);
  EXPECT_EQ(page->delayMax, 0);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "warning: '$urll' is no page key; it is sent as a request parameter named '$urll'",
                "warning: '$uri ' is no page key; it is sent as a request parameter named '$uri'",
                "warning: $delay value '1s' is not a number or a range such as 500-1500; the think "
                "time is 1 ms",
                "warning: $File(/nonexistent/u.txt): cannot open it (No such file or directory); "
                "its part would be sent empty"}));
  log.Clear();
  // Warnings also come from sequence-line arguments: "300-1s" reads as 300 to 1, and "-5" is
  // reported as the range -5 to 5.
  ASSERT_EQ(set.ParseText("", "[r]\n$delay=300-1s\n[testseq]\nr($delay=-5,x=1)\n"), 1);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "warning: $delay value '300-1s' is not a number or a range such as 500-1500; the "
                "think time is 300 to 1 ms",
                "warning: $delay value '-5' is not a number or a range such as 500-1500; the think "
                "time is -5 to 5 ms"}));
}

TEST_F(PageLines, FailChecks) {
  // The second $fail replaces the regex, while failNegate set by "!" stays 1.
  CPage* page = Parse("$fail=!/Welcome/\n$fail=/Error/i\n");
  ASSERT_NE(page, nullptr) << log.Joined();
  EXPECT_NE(page->failRegex, nullptr);
  EXPECT_EQ(page->failNegate, 1);  // a later line without "!" keeps it
  // The text is refused, and page q keeps no regex, not even the one from its valid first $fail
  // line.
  EXPECT_EQ(set.ParseText("", "[q]\n$fail=/ok/\n$$fail=Welcome\n"), 0);
  EXPECT_EQ(log.Joined(), "Invalid regexp in $fail parameter (no opening / at 1)");
  EXPECT_EQ(set.pages.Find("q")->value.failRegex, nullptr);  // never half-made
}

TEST_F(PageLines, ExportRulesHeadersAndCustomLines) {
  // The quoted "sid" names the same rule as sid, so there are two rules, not three. The quoted
  // template keeps its comma, and "%2c" is read as ",". Each $header and $custom line is stored
  // with "\r\n" appended.
  CPage* page = Parse(
      "$exportvar=sid,/sid=(\\d+)/,$1\n$exportvar=\"sid\",/s=(\\w+)/i,\"x,$1\"\n"
      "$exportvar=other,/o/,%2c\n$header=Content-Type: text/xml\n$header=X: 1\n$custom=A: b\n");
  ASSERT_NE(page, nullptr) << log.Joined();
  ASSERT_NE(page->exportVars, nullptr);
  EXPECT_EQ(page->exportVars->count, 2);
  ExportVarRule* sid = page->exportVars->Find("sid")->value;
  EXPECT_NE(sid->regex, nullptr);
  EXPECT_STREQ(sid->tmpl, "x,$1");  // the second rule replaced the first
  EXPECT_STREQ(page->exportVars->Find("other")->value->tmpl, ",");
  EXPECT_STREQ(page->headerText, "Content-Type: text/xml\r\nX: 1\r\n");
  EXPECT_STREQ(page->customText, "A: b\r\n");
}

// Params is shared and counted: the definition plus 100 copies gives 101. The regex pointer is
// shared too, while export rules, boundary, local parameters and overrides are not carried to a
// copy. Changing a copy's uri leaves the definition's uri unchanged.
TEST(PageCopies, ShareWhatTheDefinitionOwns) {
  CTestSet set;
  ASSERT_EQ(set.ParseText("", "[p]\n$fail=/x/\n$exportvar=v,/(a)/,$1\n$images=i.gif\n"
                              "$header=H: 1\n$content=<<E\nbody=$Seq(s)\nE\nq=1\n"),
            1);
  CPage& def = set.pages.Find("p")->value;
  def.boundary = strdup("b");
  def.AddParam("local", "1");
  def.SetOptions("q=over", 0);

  std::vector<std::unique_ptr<CPage>> copies;
  for (int i = 0; i < 100; ++i) {
    copies.push_back(std::make_unique<CPage>());
    def.CopyTo(copies.back().get());
  }
  EXPECT_EQ(def.params->RefCount(), 101);
  CPage& copy = *copies[0];
  EXPECT_EQ(copy.IsCopy(), 1);
  EXPECT_EQ(def.IsCopy(), 0);
  EXPECT_EQ(copy.params, def.params);
  EXPECT_EQ(copy.failRegex, def.failRegex);
  EXPECT_EQ(copy.exportVars, nullptr);
  EXPECT_EQ(copy.boundary, nullptr);
  EXPECT_EQ(copy.localParams, nullptr);
  EXPECT_EQ(copy.overrides, nullptr);
  EXPECT_EQ(Images(copy), std::vector<std::string>{"i.gif"});
  EXPECT_STREQ(copy.headerText, "H: 1\r\n");
  ASSERT_NE(copy.content, nullptr);  // an emptied template stays present
  EXPECT_EQ(DynBufLength(copy.content), 0);
  copy.SetOptions("$uri=/changed", 1);
  EXPECT_STREQ(def.uri, "/");

  // A copy of a copy shares the same objects; the last page frees the list.
  CPage second;
  // Copying a copy adds one more holder of the list, so the count reaches 102.
  copy.CopyTo(&second);
  EXPECT_EQ(second.failRegex, def.failRegex);
  EXPECT_EQ(def.params->RefCount(), 102);
  second.FreeStrings();
  for (auto& c : copies) c->FreeStrings();
}

// Each of eight threads works on its own copy over 10000 rounds: it snapshots the copy into spare,
// applies sequence arguments, checks them, frees and restores the copy from spare, then clears the
// local parameters.
TEST(PageCopies, EightThreadsWalkingSequenceLines) {
  CTestSet set;
  ASSERT_EQ(set.ParseText("", "[p]\n$fail=/x/\nuser=$NRand(1,9)&$Seq(s,1)\n"), 1);
  CPage& def = set.pages.Find("p")->value;
  std::vector<std::unique_ptr<CPage>> copies;
  for (int i = 0; i < 100; ++i) {
    copies.push_back(std::make_unique<CPage>());
    def.CopyTo(copies.back().get());
  }
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      CPage& page = *copies[static_cast<size_t>(t)];
      for (int round = 0; round < 10000; ++round) {
        CPage spare;
        page.CopyTo(&spare);
        if (page.SetOptions("$uri=/t,user=over,\"extra=$NRand(1,2)\")", 0) != 1) ++failures[t];
        if (page.HasParam("extra") != 1 || std::strcmp(page.uri, "/t") != 0) ++failures[t];
        page.overrides->FreeBuckets();
        page.FreeStrings();
        spare.CopyTo(&page);
        spare.FreeStrings();
        page.ClearLocalParams();
        // Restoring from spare must bring uri back to "/" and leave no local parameters.
        if (std::strcmp(page.uri, "/") != 0 || page.localParams != nullptr) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
  // After all rounds the shared count must be back to 101, one per copy plus the definition, and
  // to 1 once the copies are freed.
  EXPECT_EQ(def.params->RefCount(), 101);
  for (auto& c : copies) c->FreeStrings();
  copies.clear();
  EXPECT_EQ(def.params->RefCount(), 1);
}

TEST(PageCopies, RateRewritesPagesAtTheOldDelay) {
  CTestSet set;
  // Page a takes the delay from settings; b sets its own 5; c stands after the parser's [general]
  // line and takes 7.
  ASSERT_EQ(set.ParseText("", "[a]\n[b]\n$delay=5\n[general]\ndelay=7\n[c]\n"), 1);
  ASSERT_EQ(set.SetOption("delay", "0"), 1);
  // RATE rewrites only the pages whose delay equals the old setting, here 0: page a becomes 60000
  // like set.delay, while b keeps 5 and c keeps 7.
  ASSERT_EQ(set.SetOption("RATE", "60"), 1);
  EXPECT_EQ(set.delay, 60000);
  EXPECT_EQ(set.pages.Find("a")->value.delay, 60000);
  EXPECT_EQ(set.pages.Find("b")->value.delay, 5);
  EXPECT_EQ(set.pages.Find("c")->value.delay, 7);
}

}  // namespace
