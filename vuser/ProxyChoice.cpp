// Proxy choice and keep-alive connections: whether a host is reached
// through the `proxy` setting, and the one idle connection a user keeps
// between requests.
#include "vuser/ProxyChoice.h"

#include <cstring>
#include <string_view>

#include "engine/CTestSet.h"
#include "engine/ProxySetting.h"
#include "foundation/UrlText.h"
#include "net/CConnection.h"
#include "patterns/CPatternList.h"
#include "vuser/CSession.h"

static_assert(kProxyPrefixCount == 5, "one prefix per proxy kind");

const ProxyScheme ProxySchemes[5] = {
    {kProxyPrefixes[kProxyNone], 0, kProxyNone},
    {kProxyPrefixes[kProxyHttp], 8000, kProxyHttp},
    {kProxyPrefixes[kProxyHttpTunnel], 8000, kProxyHttpTunnel},
    {kProxyPrefixes[kProxySocks4], 1080, kProxySocks4},
    {kProxyPrefixes[kProxySocks5], 1080, kProxySocks5},
};

namespace {

// A host without a domain part: no ".", or only one at its very end.
bool IsPlainHostName(const char* host) {
  const char* dot = std::strchr(host, '.');
  return dot == nullptr || dot[1] == '\0';
}

bool IsException(const char* exceptions, const char* host) {
  if (exceptions[0] == '\0') return false;
  CPatternList list(exceptions);
  return list.MatchAny(host, 0) != 0;
}

// The decimal digits at text (any text after them ignored), kept within
// the 32-bit range; 0 when there are none.
int32_t ReadPort(const char* text) {
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > 2147483647) return 0;
  }
  return static_cast<int32_t>(value);
}

// The user information of a proxy text as "user:password", each part
// percent-decoded, into credentials of `size` bytes; left empty when it does
// not fit. The user name ends at the first ":", so the password keeps any
// ":" of its own.
void DecodeCredentials(std::string_view userinfo, char* credentials, int32_t size) {
  const size_t colon = userinfo.find(':');
  const std::string_view user = userinfo.substr(0, colon);
  // Decoding never lengthens a text.
  if (userinfo.size() >= static_cast<size_t>(size)) return;
  size_t n = PercentDecode(user, credentials);
  if (colon != std::string_view::npos) {
    credentials[n++] = ':';
    n += PercentDecode(userinfo.substr(colon + 1), credentials + n);
  }
  credentials[n] = '\0';
}

}  // namespace

int32_t CSession::SelectProxy(char* proxyHost, int32_t proxyHostSize, char* credentials,
                              int32_t credentialsSize, int32_t* proxyPort, int32_t* kind,
                              const char* host) {
  proxyHost[0] = '\0';
  credentials[0] = '\0';
  *proxyPort = 0;
  *kind = kProxyNone;
  const CTestSet& settings = *testSet;
  if (settings.bypassproxy != 0 && IsPlainHostName(host)) return 1;
  if (IsException(settings.proxyexceptions, host)) return 1;
  if (settings.proxy[0] == '\0') return 1;

  const ProxySettingParts parts = SplitProxySetting(settings.proxy);
  const ProxyScheme& scheme = ProxySchemes[parts.kind];
  const UrlAuthority& authority = parts.authority;
  // Credentials too long for their buffer: the proxy is used without.
  if (authority.hasUserinfo) DecodeCredentials(authority.userinfo, credentials, credentialsSize);
  if (authority.host.empty() || authority.host.size() >= static_cast<size_t>(proxyHostSize)) {
    credentials[0] = '\0';
    return 0;
  }
  std::memcpy(proxyHost, authority.host.data(), authority.host.size());
  proxyHost[authority.host.size()] = '\0';
  *proxyPort = authority.hasPort ? ReadPort(authority.port.data()) : scheme.defaultPort;
  *kind = scheme.kind;
  return 1;
}

CConnection* CSession::OpenConnection(const char* host, int32_t port,
                                      const ConnectionRoute& route) {
  uint32_t address = 0;
  if (!hostMemo.Resolve(host, &address)) {
    LogPrintf("Failed to resolve hostname: %s.\r\n", host);
    return nullptr;
  }
  return GetConnection(address, port, route);
}

CConnection* CSession::GetConnection(uint32_t address, int32_t port,
                                     const ConnectionRoute& route) {
  if (idleConnection != nullptr) {
    uint32_t idleAddress = 0;
    int idlePort = 0;
    if (idleConnection->GetPeer(&idleAddress, &idlePort) != 0) {
      // Closed meanwhile (by the server's close seen earlier, or an abort).
      DropIdleConnection();
    } else if (idleAddress == address && idlePort == port && idleRoute == route) {
      // Bytes read past the last response are something the server sent
      // unasked: the connection is out of step and a new one is made. A
      // close meanwhile shows in the exchange, or in the look that the
      // request takes before it is sent, when it is never sent twice
      // (vuser/Resend.h).
      if (idleConnection->BufferedBytes() > 0) {
        DropIdleConnection();
      } else {
        CConnection* taken = idleConnection;
        idleConnection = nullptr;
        return taken;
      }
    }
  }
  // An open idle connection to another target stays idle meanwhile.
  CConnection* connection = new CConnection(testSet->timeout);
  connection->SetPeer(address, port);
  return connection;
}

void CSession::ReleaseConnection(CConnection* connection, const ConnectionRoute& route) {
  if (connection == nullptr || connection == idleConnection) return;
  if (!connection->IsOpen()) {
    connection->Close();
    delete connection;
    return;
  }
  DropIdleConnection();
  idleConnection = connection;
  idleRoute = route;
  // The connection itself knows whether SSL runs over it, whatever the
  // caller said: a plain request must never be sent into an SSL session.
  idleRoute.secure = connection->GetSsl() != nullptr ? 1 : 0;
}
