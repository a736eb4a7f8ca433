// Proxy choice from the settings, and the idle keep-alive connection.
#include <cstring>
#include <string>

#include "RequestFixture.h"
#include "vuser/ProxyChoice.h"

namespace {

using namespace requesttest;

class ProxyChoiceTest : public UserFixture {
 protected:
  void Set(const char* proxy, const char* exceptions = "", int32_t bypass = 1) {
    std::strncpy(settings.proxy, proxy, sizeof settings.proxy - 1);
    std::strncpy(settings.proxyexceptions, exceptions, sizeof settings.proxyexceptions - 1);
    settings.bypassproxy = bypass;
  }
  int32_t Select(const char* host) {
    return user.SelectProxy(proxyHost, sizeof proxyHost, credentials, sizeof credentials,
                            &port, &kind, host);
  }
  char proxyHost[256];
  char credentials[256];
  int32_t port = -1;
  int32_t kind = -1;
};

TEST_F(ProxyChoiceTest, Table) {
  struct Case {
    const char* proxy;
    const char* exceptions;
    int32_t bypass;
    const char* host;
    int32_t result;
    int32_t kind;
    const char* proxyHost;
    int32_t port;
    const char* credentials;
  } cases[] = {
      {"socks5://proxy.example:85", "", 1, "www.example.com", 1, 4, "proxy.example", 85, ""},
      {"httpc://proxy.example", "", 1, "www.example.com", 1, 2, "proxy.example", 8000, ""},
      {"proxy.example:81", "", 1, "www.example.com", 1, 1, "proxy.example", 81, ""},
      {"http://proxy.example", "", 1, "www.example.com", 1, 1, "proxy.example", 8000, ""},
      {"socks4:proxy.example", "", 1, "www.example.com", 1, 3, "proxy.example", 1080, ""},
      {"socks5:proxy.example:1085x", "", 1, "a.b", 1, 4, "proxy.example", 1085, ""},
      {"http://user:pw@proxy.example:3128", "", 1, "a.b", 1, 1, "proxy.example", 3128, "user:pw"},
      // The user information ends at the last '@'; its parts are decoded,
      // and a password keeps its own ':' and '@'.
      {"http://user:s3cr@SECRET@proxy.example:3128", "", 1, "a.b", 1, 1, "proxy.example", 3128,
       "user:s3cr@SECRET"},
      {"socks5://us%65r:p%40ss:w%3Ard@proxy.example", "", 1, "a.b", 1, 4, "proxy.example", 1080,
       "user:p@ss:w:rd"},
      {"http://user:100%@proxy.example:1", "", 1, "a.b", 1, 1, "proxy.example", 1, "user:100%"},
      {"http://user@proxy.example:1", "", 1, "a.b", 1, 1, "proxy.example", 1, "user"},
      {"http://proxy.example:3128/", "", 1, "a.b", 1, 1, "proxy.example", 3128, ""},
      {"http://u:p@proxy.example/x@y", "", 1, "a.b", 1, 1, "proxy.example", 8000, "u:p"},
      {"http://:8080", "", 1, "www.example.com", 0, 0, "", 0, ""},
      {"proxy.example:81", "", 1, "localhost", 1, 0, "", 0, ""},
      {"proxy.example:81", "", 1, "intranet.", 1, 0, "", 0, ""},
      {"proxy.example:81", "", 0, "localhost", 1, 1, "proxy.example", 81, ""},
      {"proxy.example:81", "*.example.com", 1, "www.EXAMPLE.com", 1, 0, "", 0, ""},
      {"proxy.example:81", "*.example.org", 1, "www.example.com", 1, 1, "proxy.example", 81, ""},
      {"proxy.example:81", " ; ", 1, "www.example.com", 1, 0, "", 0, ""},
      {"", "", 1, "www.example.com", 1, 0, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.proxy) + " / " + c.host);
    Set(c.proxy, c.exceptions, c.bypass);
    EXPECT_EQ(Select(c.host), c.result);
    EXPECT_EQ(kind, c.kind);
    EXPECT_STREQ(proxyHost, c.proxyHost);
    EXPECT_EQ(port, c.port);
    EXPECT_STREQ(credentials, c.credentials);
  }
}

TEST_F(ProxyChoiceTest, OverlongPartsFallBack) {
  std::string longCredentials(300, 'c');
  Set(("http://" + longCredentials.substr(0, 200) + "@proxy.example:81").c_str());
  EXPECT_EQ(Select("www.example.com"), 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(std::string(credentials), longCredentials.substr(0, 200));
  char small[100];
  EXPECT_EQ(user.SelectProxy(proxyHost, sizeof proxyHost, small, sizeof small, &port, &kind,
                             "www.example.com"),
            1);
  EXPECT_STREQ(small, "");
  EXPECT_STREQ(proxyHost, "proxy.example");
  char tiny[8];
  EXPECT_EQ(user.SelectProxy(tiny, sizeof tiny, credentials, sizeof credentials, &port, &kind,
                             "www.example.com"),
            0);
  EXPECT_EQ(kind, 0);
}

TEST_F(ProxyChoiceTest, SchemesTable) {
  EXPECT_STREQ(ProxySchemes[0].prefix, "none");
  EXPECT_EQ(ProxySchemes[1].defaultPort, 8000);
  EXPECT_EQ(ProxySchemes[2].defaultPort, 8000);
  EXPECT_EQ(ProxySchemes[3].defaultPort, 1080);
  EXPECT_EQ(ProxySchemes[4].kind, 4);
}

TEST_F(ProxyChoiceTest, UnresolvableHostIsLogged) {
  EXPECT_EQ(user.OpenConnection("no-such-host.invalid", 80), nullptr);
  EXPECT_EQ(LogText(), "Failed to resolve hostname: no-such-host.invalid.\r\n");
}

TEST_F(ProxyChoiceTest, IdleConnectionIsReusedOnlyForTheSameRoute) {
  HttpPeer peer;
  ASSERT_TRUE(peer.Start({{"*", {Reply({Send(Ok("x"))})}}}));
  const ConnectionRoute direct;
  const ConnectionRoute tunnelA = ConnectionRoute::For(2, 0, "a.example", 80);
  const ConnectionRoute tunnelB = ConnectionRoute::For(2, 0, "b.example", 80);
  const ConnectionRoute secure = ConnectionRoute::For(0, 1, "a.example", 443);

  CConnection* first = user.OpenConnection("127.0.0.1", peer.port(), tunnelA);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->Connect(), 0);
  user.ReleaseConnection(first, tunnelA);
  EXPECT_EQ(user.idleConnection, first);

  for (const ConnectionRoute* other : {&direct, &tunnelB, &secure}) {
    CConnection* c = user.OpenConnection("127.0.0.1", peer.port(), *other);
    EXPECT_NE(c, first);
    EXPECT_FALSE(c->IsOpen());
    EXPECT_EQ(user.idleConnection, first);  // stays idle meanwhile
    user.ReleaseConnection(c, *other);      // closed: deleted
  }
  CConnection* again = user.OpenConnection("127.0.0.1", peer.port(), tunnelA);
  EXPECT_EQ(again, first);
  EXPECT_EQ(user.idleConnection, nullptr);
  user.ReleaseConnection(again, tunnelA);
}

TEST_F(ProxyChoiceTest, ANewOpenConnectionReplacesTheIdleOne) {
  HttpPeer a, b;
  ASSERT_TRUE(a.Start({{"*", {Reply({Send(Ok("x"))})}}}));
  ASSERT_TRUE(b.Start({{"*", {Reply({Send(Ok("x"))})}}}));
  CConnection* first = user.OpenConnection("127.0.0.1", a.port());
  ASSERT_EQ(first->Connect(), 0);
  user.ReleaseConnection(first);
  CConnection* second = user.OpenConnection("127.0.0.1", b.port());
  EXPECT_NE(second, first);
  ASSERT_EQ(second->Connect(), 0);
  user.ReleaseConnection(second);
  EXPECT_EQ(user.idleConnection, second);
  // Giving back the idle connection itself changes nothing.
  user.ReleaseConnection(second);
  EXPECT_EQ(user.idleConnection, second);
  // A closed idle connection is dropped when the next request looks at it.
  second->Close();
  CConnection* third = user.OpenConnection("127.0.0.1", b.port());
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(user.idleConnection, nullptr);
  user.ReleaseConnection(third);
}

}  // namespace
