// The system proxy settings: the proxy-list parser, the proxy URL, and the
// refresh that SetOption runs while customproxy is 0, fed through the
// environment's proxy variables.
#include "engine/SystemProxy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "ClearedProxyEnvironment.h"
#include "MessageCapture.h"
#include "engine/CTestSet.h"
#include "include/dulpcore.h"

namespace {

// One call of ParseProxyEntry and what it should give. Host and port matter only when found is 1.
struct EntryCase {
  const char* scheme;  // NULL: the entry without a scheme
  const char* list;
  int found;
  const char* host;
  int32_t port;
};

// Traced from the rows: entries end in ';' and are either host:port or name=host:port. The scheme
// must equal the whole name, case included, and a NULL scheme matches only entries with no name.
// The first match wins, empty entries are skipped, and a missing ':' or ';' or a second '=' fails.
// The port is its leading digits: 0 with none, capped at 2147483647.
TEST(ProxyEntryTest, ParsesListsWithAndWithoutSchemes) {
  const std::vector<EntryCase> cases = {
      {nullptr, "proxy:81;", 1, "proxy", 81},
      {"http", "proxy:81;", 0, "", 0},
      {"http", "https=s:443;http=p:80;", 1, "p", 80},
      {"https", "https=s:443;http=p:80;", 1, "s", 443},
      {nullptr, "https=s:443;", 0, "", 0},
      {"socks", "socks=k:1080;", 1, "k", 1080},
      {"ftp", "http=p:80;", 0, "", 0},
      {"http", "http=p;", 0, "", 0},            // no port
      {"http", "http=p:80", 0, "", 0},          // no closing ';'
      {"http", "http=p=1:80;", 0, "", 0},       // '=' in the entry
      {"http", "xhttp=a:1;http=b:2;", 1, "b", 2},
      {"http", "httpx=a:1;http=b:2;", 1, "b", 2},
      {"http", ";;http=b:2;", 1, "b", 2},
      {"http", "http=a:1;http=b:2;", 1, "a", 1},  // the first one wins
      {"HTTP", "http=a:1;", 0, "", 0},            // names compare exactly
      {"http", "http=p:;", 1, "p", 0},            // no digits: port 0
      {"http", "http=p:12ab;", 1, "p", 12},
      {"http", "http=p:99999999999;", 1, "p", 2147483647},
      {"http", "http=:80;", 1, "", 80},
      {nullptr, "", 0, "", 0},
  };
  for (const EntryCase& c : cases) {
    // Marker values show that a miss writes neither host nor port.
    char host[kProxyHostSize] = "untouched";
    int32_t port = -7;
    int found = ParseProxyEntry(c.scheme, c.list, host, sizeof host, &port);
    std::string label = std::string(c.scheme ? c.scheme : "(none)") + " in " + c.list;
    EXPECT_EQ(found, c.found) << label;
    if (c.found) {
      EXPECT_STREQ(host, c.host) << label;
      EXPECT_EQ(port, c.port) << label;
    } else {
      EXPECT_STREQ(host, "untouched") << label;
      EXPECT_EQ(port, -7) << label;
    }
  }
}

// A 255-character host fits the field with its terminator; 256 characters are refused, not cut.
TEST(ProxyEntryTest, HostLongerThanItsFieldIsRefused) {
  char host[kProxyHostSize];
  int32_t port = 0;
  std::string fits = "http=" + std::string(255, 'h') + ":1;";
  ASSERT_EQ(ParseProxyEntry("http", fits.c_str(), host, sizeof host, &port), 1);
  EXPECT_EQ(std::string(host), std::string(255, 'h'));
  std::string tooLong = "http=" + std::string(256, 'h') + ":1;";
  EXPECT_EQ(ParseProxyEntry("http", tooLong.c_str(), host, sizeof host, &port), 0);
}

// Kinds 0 to 3 give http, httpc, socks4 and socks5. Any other kind, or a URL that with its
// terminator needs more than the buffer, returns 0 and leaves the buffer as it was.
TEST(ProxyUrlTest, FormatsSchemeHostAndPort) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "http://h:81"}, {1, "httpc://h:81"}, {2, "socks4://h:81"}, {3, "socks5://h:81"}};
  for (const auto& c : cases) {
    char text[64] = {};
    ASSERT_EQ(FormatProxyUrl(text, sizeof text, c.first, "h", 81), 1);
    EXPECT_STREQ(text, c.second);
  }
  char text[16] = "kept";
  EXPECT_EQ(FormatProxyUrl(text, sizeof text, 4, "h", 1), 0);
  EXPECT_EQ(FormatProxyUrl(text, sizeof text, -1, "h", 1), 0);
  EXPECT_EQ(FormatProxyUrl(text, sizeof text, 0, "hostname", 8080), 0);  // 20 + terminator
  EXPECT_STREQ(text, "kept");
  EXPECT_EQ(FormatProxyUrl(text, sizeof text, 0, "hostna", 80), 0);  // 16 + terminator
  EXPECT_EQ(FormatProxyUrl(text, sizeof text, 0, "hostn", 80), 1);   // 15 + terminator
  EXPECT_STREQ(text, "http://hostn:80");
}

// Clears the proxy variables for a test and puts them back afterwards.
class ProxyEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    set = CreateTestSet(0);
    ASSERT_NE(set, nullptr);
  }
  void TearDown() override { FreeTestSet(set); }

  // Gives proxy, proxyexceptions and bypassproxy known values, then turns the
  // system settings on.
  void Refresh() {
    // customproxy 1 comes first, so the proxy and exceptions set next are not overwritten by a
    // refresh. bypassproxy is written directly as 7, a value no refresh here yields, and the final
    // customproxy 0 is itself the set that refreshes.
    ASSERT_EQ(set->SetOption("customproxy", "1"), 1);
    ASSERT_EQ(set->SetOption("proxy", "http://old:1"), 1);
    ASSERT_EQ(set->SetOption("proxyexceptions", "old"), 1);
    set->bypassproxy = 7;
    ASSERT_EQ(set->SetOption("customproxy", "0"), 1);
  }

  static constexpr const auto& kNames = ClearedProxyEnvironment::kNames;
  // Members are destroyed in reverse order, so the capture goes before the environment is put
  // back, and TearDown frees the set before both.
  ClearedProxyEnvironment environment;
  MessageCapture messages;
  CTestSet* set = nullptr;
};

struct RefreshCase {
  std::vector<std::pair<const char*, std::string>> env;
  const char* proxy;       // "" : no proxy, exceptions and bypass kept
  const char* exceptions;  // when a proxy was found
  int32_t bypass;
};

// Traced from the rows: http_proxy is preferred to https_proxy, which alone gives an httpc URL.
// all_proxy keeps its own scheme, with socks4 coming out as socks5. no_proxy's commas become ';'
// and a leading '.' becomes '*.'. Only an exact <local> sets bypass to 1, and no_proxy alone finds
// no proxy.
TEST_F(ProxyEnvironment, RefreshChoosesTheProxyOfTheSystemSettings) {
  const std::vector<RefreshCase> cases = {
      {{}, "", "", 0},
      {{{"http_proxy", "proxy:81"}}, "http://proxy:81", "", 0},
      {{{"https_proxy", "s:443"}, {"http_proxy", "p:80"}}, "http://p:80", "", 0},
      {{{"https_proxy", "s:443"}}, "httpc://s:443", "", 0},
      {{{"all_proxy", "socks4://k:1080"}}, "socks5://k:1080", "", 0},
      {{{"all_proxy", "http://a:3"}}, "http://a:3", "", 0},
      {{{"http_proxy", "p:80"}, {"no_proxy", "a,.b.com"}}, "http://p:80", "a;*.b.com", 0},
      {{{"http_proxy", "p:80"}, {"no_proxy", "<local>,x"}}, "http://p:80", "<local>;x", 1},
      {{{"http_proxy", "p:80"}, {"no_proxy", "<LOCAL>"}}, "http://p:80", "<LOCAL>", 0},
      // No port: 1080 as the environment's tools take it.
      {{{"http_proxy", "http://p"}}, "http://p:1080", "", 0},
      {{{"no_proxy", "localhost"}}, "", "", 0},
  };
  for (const RefreshCase& c : cases) {
    std::string label;
    for (const auto& e : c.env) {
      setenv(e.first, e.second.c_str(), 1);
      label += std::string(e.first) + "=" + e.second + " ";
    }
    // Refresh sets customproxy 0, which reads the variables set just above.
    Refresh();
    EXPECT_STREQ(set->proxy, c.proxy) << label;
    if (c.proxy[0] != '\0') {
      EXPECT_STREQ(set->proxyexceptions, c.exceptions) << label;
      EXPECT_EQ(set->bypassproxy, c.bypass) << label;
    } else {
      EXPECT_STREQ(set->proxyexceptions, "old") << label;
      EXPECT_EQ(set->bypassproxy, 7) << label;
    }
    // Every variable is unset after each case, so the next case starts from none.
    for (const char* name : kNames) unsetenv(name);
  }
  EXPECT_TRUE(messages.Take().empty());
}

// The variables are read at each accepted set, not kept. Removing one changes nothing until the
// next set, and once customproxy is 1 no set reads them.
TEST_F(ProxyEnvironment, EverySetReadsTheSettingsAfresh) {
  setenv("http_proxy", "p:80", 1);
  ASSERT_EQ(set->SetOption("customproxy", "0"), 1);
  EXPECT_STREQ(set->proxy, "http://p:80");
  unsetenv("http_proxy");
  EXPECT_STREQ(set->proxy, "http://p:80");  // nothing is read until a set
  ASSERT_EQ(set->SetOption("clients", "2"), 1);
  EXPECT_STREQ(set->proxy, "");
  // With customproxy 1 the settings are left alone.
  setenv("http_proxy", "q:81", 1);
  ASSERT_EQ(set->SetOption("customproxy", "1"), 1);
  EXPECT_STREQ(set->proxy, "");
}

// Texts that reach the edges of their buffers and fields.
TEST_F(ProxyEnvironment, LongTextsAreRefusedNotCut) {
  // Each case gives http_proxy, https_proxy and no_proxy, with empty meaning unset, and whether a
  // proxy is found.
  struct LimitCase {
    std::string http, https, noProxy;
    bool found;
  };
  // "http=p:80;https=" is 16 characters, ":1" 2 more.
  const std::vector<LimitCase> cases = {
      {"p:80", std::string(1022 - 18, 's') + ":1", "", true},   // 1022: room for ';'
      {"p:80", std::string(1023 - 18, 's') + ":1", "", false},  // 1023: none
      {"p:80", std::string(5000, 's') + ":1", "", false},
      {std::string(245, 'h') + ":80", "", "", true},   // URL of 255 characters
      {std::string(246, 'h') + ":80", "", "", false},  // URL of 256
      {std::string(256, 'h') + ":80", "", "", false},  // host over its field
      {"p:80", "", std::string(511, 'x'), true},       // exceptions fill the field
      {"p:80", "", std::string(512, 'x'), false},
      {"p:80", "", std::string(1024, 'x'), false},     // over the value's buffer
  };
  // Worked from the rows: 1022 - 18 = 1004 's' make the list text before its ';' 16 + 1004 + 2 =
  // 1022 characters, and it is found; one more is not. Too long a list finds no proxy at all, not
  // even the http entry. A URL of 7 + 245 + 3 = 255 characters fits, but 256 does not. 511
  // exception characters fit, 512 do not.
  for (const LimitCase& c : cases) {
    setenv("http_proxy", c.http.c_str(), 1);
    if (!c.https.empty()) setenv("https_proxy", c.https.c_str(), 1);
    if (!c.noProxy.empty()) setenv("no_proxy", c.noProxy.c_str(), 1);
    Refresh();
    std::string label = std::to_string(c.http.size()) + "/" + std::to_string(c.https.size()) +
                        "/" + std::to_string(c.noProxy.size());
    if (c.found) {
      EXPECT_EQ(std::string(set->proxy), "http://" + c.http) << label;
      EXPECT_EQ(std::string(set->proxyexceptions), c.noProxy) << label;
    } else {
      // A refused text leaves proxy empty and the exceptions untouched.
      EXPECT_STREQ(set->proxy, "") << label;
      EXPECT_STREQ(set->proxyexceptions, "old") << label;
    }
    for (const char* name : kNames) unsetenv(name);
  }
}

// Kinds 0 to 3 ask for http, https, socks4 and socks5 from the same variables. enabled follows the
// return, the exceptions and bypass are filled whatever the kind, and a miss leaves host empty.
TEST_F(ProxyEnvironment, GetSystemProxyByKind) {
  setenv("http_proxy", "p:80", 1);
  setenv("all_proxy", "socks5://k:2", 1);
  setenv("no_proxy", "<local>", 1);
  struct KindCase {
    int kind, found;
    const char* host;
    int32_t port;
  };
  const KindCase cases[] = {{0, 1, "p", 80}, {1, 0, "", 0}, {2, 0, "", 0},
                            {3, 1, "k", 2},  {4, 0, "", 0}, {-1, 0, "", 0}};
  for (const KindCase& c : cases) {
    int32_t enabled = -1, bypass = -1, port = 0;
    // Markers show that exceptions and host are written even on a miss.
    char exceptions[kSystemProxyTextSize] = "x";
    char host[kProxyHostSize] = "x";
    EXPECT_EQ(GetSystemProxy(c.kind, &enabled, &bypass, exceptions, host, &port), c.found)
        << c.kind;
    EXPECT_EQ(enabled, c.found) << c.kind;
    EXPECT_EQ(bypass, 1) << c.kind;
    EXPECT_STREQ(exceptions, "<local>") << c.kind;
    EXPECT_STREQ(host, c.host) << c.kind;
    // The port is checked only on a hit; a miss need not write it.
    if (c.found) {
      EXPECT_EQ(port, c.port) << c.kind;
    }
  }
}

}  // namespace
