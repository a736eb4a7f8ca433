// The proxy settings computed from the environment's proxy variables, and
// the registry-style reads of them.
#include "platform/ProxySettings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

using platform::ComputeProxySettings;
using platform::EnvironmentMap;
using platform::ProxySettingsKey;
using platform::ProxySettingsValues;

// One table row: the environment handed to ComputeProxySettings and the ProxyServer text expected
// from it, where null means that no server, no override and a zero ProxyEnable are expected.
struct ServerCase {
  EnvironmentMap env;
  const char* server;  // NULL: no "ProxyServer" at all
};

// The rows show the rules: the lower-case name wins unless it is empty; the scheme and any user
// part are dropped; a missing port becomes 1080, or 443 for https; a socks all_proxy gives a socks
// entry, while an http all_proxy fills whichever of http and https has no variable of its own;
// entries are joined with ";" in the order http, https, socks.
TEST(ProxySettingsTest, ServerListFromVariables) {
  const std::vector<ServerCase> cases = {
      {{}, nullptr},
      {{{"no_proxy", "localhost"}}, nullptr},
      {{{"http_proxy", "http://p:3128/"}}, "http=p:3128"},
      {{{"HTTP_PROXY", "p:81"}}, "http=p:81"},
      {{{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:2"}}, "http=lower:1"},
      {{{"http_proxy", ""}, {"HTTP_PROXY", "upper:2"}}, "http=upper:2"},
      {{{"http_proxy", "http://user:secret@p:8080"}}, "http=p:8080"},
      {{{"http_proxy", "http://p"}}, "http=p:1080"},
      {{{"https_proxy", "https://s"}}, "https=s:443"},
      {{{"http_proxy", "p:80"}, {"https_proxy", "s:443"}}, "http=p:80;https=s:443"},
      {{{"all_proxy", "socks5://k:1080"}}, "socks=k:1080"},
      {{{"ALL_PROXY", "socks4a://k"}}, "socks=k:1080"},
      {{{"all_proxy", "http://a:9"}}, "http=a:9;https=a:9"},
      {{{"all_proxy", "http://a:9"}, {"https_proxy", "s:1"}}, "http=a:9;https=s:1"},
      {{{"http_proxy", "p:80"}, {"all_proxy", "socks5h://k:2"}}, "http=p:80;socks=k:2"},
      // Values that cannot be a host:port entry are ignored.
      {{{"http_proxy", "http://[::1]:3128"}}, nullptr},
      {{{"http_proxy", "http://a=b:1"}}, nullptr},
      {{{"http_proxy", "http://a;b:1"}}, nullptr},
      {{{"http_proxy", "http://:1"}}, nullptr},
      {{{"http_proxy", "http://a:1:2"}}, nullptr},
  };
  for (const ServerCase& c : cases) {
    // Only the first entry the map yields is named, so a failing row with several variables is
    // labelled by that one alone.
    std::string label = c.env.empty() ? "{}" : c.env.begin()->first + "=" + c.env.begin()->second;
    ProxySettingsValues v = ComputeProxySettings(c.env);
    // The no_proxy row lands here too: with no server there is no override either, even though a
    // no_proxy value is set.
    if (c.server == nullptr) {
      EXPECT_FALSE(v.hasProxyServer) << label;
      EXPECT_FALSE(v.hasProxyOverride) << label;
      EXPECT_EQ(v.proxyEnable, 0u) << label;
    } else {
      EXPECT_TRUE(v.hasProxyServer) << label;
      EXPECT_EQ(v.proxyServer, c.server) << label;
      EXPECT_EQ(v.proxyEnable, 1u) << label;
      EXPECT_TRUE(v.hasProxyOverride) << label;  // present even when empty
    }
  }
}

// Each pair is a NO_PROXY value and the ProxyOverride expected from it: items split on commas,
// trimmed of spaces, empty items dropped, a leading dot turned into "*." and all other items kept
// as they are, then joined with ";".
TEST(ProxySettingsTest, OverrideListFromNoProxy) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"localhost", "localhost"},
      {"localhost,127.0.0.1", "localhost;127.0.0.1"},
      {" a , .example.com ,,b ", "a;*.example.com;b"},
      {"<local>,*.corp", "<local>;*.corp"},
  };
  for (const auto& c : cases) {
    // A server is set because the override is only produced alongside a ProxyServer entry; the
    // upper-case NO_PROXY is read as well.
    ProxySettingsValues v = ComputeProxySettings({{"http_proxy", "p:1"}, {"NO_PROXY", c.first}});
    EXPECT_EQ(v.proxyOverride, c.second) << c.first;
  }
}

// The key answers the way registry reads do: 1 when the value exists and fits, 0 otherwise, with
// the size passed in as the capacity and sent back as the bytes written.
TEST(ProxySettingsTest, KeyReadsLikeRegistryValues) {
  ProxySettingsKey key(ComputeProxySettings({{"http_proxy", "p:80"}, {"no_proxy", "h"}}));
  // The 7 is a marker that the read must overwrite with the stored 1.
  uint32_t n = 7;
  EXPECT_EQ(key.ReadNumber("ProxyEnable", &n), 1);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(key.ReadNumber("proxyenable", &n), 0);  // names compare exactly

  char buffer[16];
  uint32_t size = sizeof buffer;
  ASSERT_EQ(key.ReadText("ProxyServer", buffer, &size), 1);
  EXPECT_STREQ(buffer, "http=p:80");
  // "http=p:80" has 9 characters, plus 1 for the terminator, giving 10.
  EXPECT_EQ(size, 10u);  // terminator included
  size = sizeof buffer;
  ASSERT_EQ(key.ReadText("ProxyOverride", buffer, &size), 1);
  EXPECT_STREQ(buffer, "h");
  size = 4;
  // A capacity of 4 is below the 10 bytes needed, so the read fails.
  EXPECT_EQ(key.ReadText("ProxyServer", buffer, &size), 0);  // does not fit
  size = 10;
  // A capacity of exactly 10 succeeds, so the terminator must fit within the capacity.
  EXPECT_EQ(key.ReadText("ProxyServer", buffer, &size), 1);  // exactly fits
  size = sizeof buffer;
  EXPECT_EQ(key.ReadText("Other", buffer, &size), 0);

  // With no variables at all, ProxyOverride is absent and cannot be read, but ProxyEnable is still
  // present and reads as 0.
  ProxySettingsKey empty(ComputeProxySettings({}));
  size = sizeof buffer;
  EXPECT_EQ(empty.ReadText("ProxyOverride", buffer, &size), 0);
  EXPECT_EQ(empty.ReadNumber("ProxyEnable", &n), 1);
  EXPECT_EQ(n, 0u);
}

// Open takes its values from the real process environment, so all eight names are saved and
// cleared first; then only the two set below can affect the result.
TEST(ProxySettingsTest, OpenReadsProcessEnvironment) {
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                         "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : names) {
    if (const char* v = getenv(name)) saved.emplace_back(name, v);
    unsetenv(name);
  }
  // One upper-case and one lower-case name are set, so both spellings are shown to reach Open;
  // "s:8443" has no scheme and keeps its own port.
  setenv("HTTPS_PROXY", "s:8443", 1);
  setenv("no_proxy", "x", 1);
  ProxySettingsKey key;
  ASSERT_EQ(ProxySettingsKey::Open(&key), 1);
  char buffer[64];
  uint32_t size = sizeof buffer;
  ASSERT_EQ(key.ReadText("ProxyServer", buffer, &size), 1);
  EXPECT_STREQ(buffer, "https=s:8443");
  size = sizeof buffer;
  ASSERT_EQ(key.ReadText("ProxyOverride", buffer, &size), 1);
  EXPECT_STREQ(buffer, "x");
  unsetenv("HTTPS_PROXY");
  unsetenv("no_proxy");
  // The two names set here were unset just above, so a name that had no value before the test ends
  // up unset again.
  for (const auto& s : saved) setenv(s.first.c_str(), s.second.c_str(), 1);
}

}  // namespace
