// Options that the host sets after the test text is read (SetProperty,
// ParseGeneralParam) act as a [general] line would for every page: a page
// that takes the option from [general] gets the new value, wherever it
// stands in the text; a page that sets its own keeps it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TestSupport.h"
#include "engine/CTestSet.h"
#include "foundation/CharClass.h"
#include "include/dulpcore.h"
#include "testlang/CPage.h"
#include "tests/CaseName.h"

namespace {

// What a request of the page uses for the option, by the rule of the page
// request: the page's own value, else (for the options read at run time)
// the setting.
using Effective = std::string (*)(const CTestSet& set, const CPage& page);

std::string Uri(const CTestSet&, const CPage& page) { return page.uri; }
std::string Method(const CTestSet&, const CPage& page) { return page.method ? "POST" : "GET"; }
std::string Delay(const CTestSet&, const CPage& page) { return std::to_string(page.delay); }
std::string Keepalive(const CTestSet&, const CPage& page) { return std::to_string(page.keepalive); }
std::string Port(const CTestSet&, const CPage& page) { return std::to_string(page.port); }
std::string Server(const CTestSet& set, const CPage& page) {
  return HasText(page.server) ? page.server : set.server;
}
std::string Secure(const CTestSet& set, const CPage& page) {
  return (page.secure != 0 ? page.secure == 2 : set.secure != 0) ? "https" : "http";
}

struct InheritCase {
  const char* key;
  const char* general;  // the test's [general] value
  const char* own;      // the value of the page's own "$" line
  const char* setting;  // the value the host sets
  Effective effective;
  const char* generalSeen;  // what a page without its own line uses before the setting
  const char* settingSeen;  // ... and after it
  const char* ownSeen;      // what the page with its own line uses, before and after
};

class InheritedOption : public ::testing::TestWithParam<InheritCase> {
 protected:
  std::unique_ptr<CTestSet> set = std::make_unique<CTestSet>();
  MessageLog log;

  const CPage& Page(const char* name) const { return set->pages.Find(name)->value; }
  std::string Seen(const char* page) const { return GetParam().effective(*set, Page(page)); }
};

// "early" stands before the [general] line, "plain" after it; both take the
// option from [general]. "own" sets its own.
TEST_P(InheritedOption, HostSettingReachesEveryPageWithoutItsOwn) {
  const InheritCase& c = GetParam();
  const std::string text = std::string("[early]\n[general]\n") + c.key + "=" + c.general +
                           "\n[plain]\n[own]\n$" + c.key + "=" + c.own + "\n";
  ASSERT_EQ(set->ParseText("", text.c_str()), 1) << log.Joined();
  EXPECT_EQ(Seen("plain"), c.generalSeen);
  EXPECT_EQ(Seen("own"), c.ownSeen);

  ASSERT_EQ(SetProperty(set.get(), (std::string(c.key) + "=" + c.setting).c_str()), 1);
  EXPECT_EQ(Seen("early"), c.settingSeen);
  EXPECT_EQ(Seen("plain"), c.settingSeen);
  EXPECT_EQ(Seen("own"), c.ownSeen);
  EXPECT_EQ(log.Joined(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, InheritedOption,
    ::testing::Values(
        InheritCase{"uri", "/general", "/own", "/set", Uri, "/general", "/set", "/own"},
        InheritCase{"method", "GET", "GET", "POST", Method, "GET", "POST", "GET"},
        InheritCase{"delay", "100", "300", "200", Delay, "100", "200", "300"},
        InheritCase{"keepalive", "0", "0", "1", Keepalive, "0", "1", "0"},
        InheritCase{"port", "1", "2", "8080", Port, "1", "8080", "2"},
        InheritCase{"server", "general.invalid", "own.invalid", "127.0.0.1", Server,
                    "general.invalid", "127.0.0.1", "own.invalid"},
        InheritCase{"secure", "0", "1", "1", Secure, "http", "https", "http"}),
    casename::Of(&InheritCase::key));

// The other host path, and what a host setting leaves alone: a refused value
// changes no page, and the parser's own [general] lines reach only the pages
// defined after them.
TEST(HostSetting, RefusalsAndTheParsersOwnLines) {
  CTestSet set;
  MessageLog log;
  ASSERT_EQ(set.ParseText("", "[a]\n[general]\nport=1\n[b]\n"), 1);
  EXPECT_EQ(set.pages.Find("a")->value.port, 80);
  EXPECT_EQ(set.pages.Find("b")->value.port, 1);

  EXPECT_EQ(ParseGeneralParam(&set, "port", "x"), 0);
  EXPECT_EQ(log.Joined(), "Integer number expected as a value of port");
  EXPECT_EQ(set.pages.Find("b")->value.port, 1);
  EXPECT_EQ(ParseGeneralParam(&set, "Port", "9"), 0);  // keys compare exactly
  EXPECT_EQ(set.pages.Find("b")->value.port, 1);

  ASSERT_EQ(ParseGeneralParam(&set, "port", "9"), 1);
  EXPECT_EQ(set.pages.Find("a")->value.port, 9);
  EXPECT_EQ(set.pages.Find("b")->value.port, 9);
  // A page parsed later takes the setting, as from any [general] line.
  ASSERT_EQ(set.ParseText("", "[c]\n"), 1);
  EXPECT_EQ(set.pages.Find("c")->value.port, 9);

  // A port outside 1 to 65535 is refused by every path, with the value.
  log.Clear();
  EXPECT_EQ(SetProperty(&set, "port=70000"), 0);
  EXPECT_EQ(ParseGeneralParam(&set, "port", "0"), 0);
  EXPECT_EQ(log.Joined(),
            "Value of port must be a number from 1 to 65535, not '70000'|"
            "Value of port must be a number from 1 to 65535, not '0'");
  EXPECT_EQ(set.port, 9);
  EXPECT_EQ(set.pages.Find("c")->value.port, 9);
}

// A proxy's port outside 1 to 65535 is refused by every path, with the port
// and without the login; the setting keeps its value.
TEST(HostSetting, ProxyPortOutsideTheRangeIsRefused) {
  CTestSet set;
  MessageLog log;
  ASSERT_EQ(SetProperty(&set, "proxy=http://127.0.0.1:3128"), 1);
  EXPECT_EQ(SetProperty(&set, "proxy=http://user:s3cr@t@127.0.0.1:65536"), 0);
  EXPECT_EQ(ParseGeneralParam(&set, "proxy", "socks5://127.0.0.1:0"), 0);
  EXPECT_EQ(log.Joined(),
            "The port of proxy must be a number from 1 to 65535, not '65536'|"
            "The port of proxy must be a number from 1 to 65535, not '0'");
  EXPECT_STREQ(set.proxy, "http://127.0.0.1:3128");
  ASSERT_EQ(ParseGeneralParam(&set, "proxy", "socks5://127.0.0.1:65535"), 1);
  EXPECT_STREQ(set.proxy, "socks5://127.0.0.1:65535");
}

}  // namespace
