// The current user's proxy settings, shaped like the three Internet Settings
// values the engine reads: "ProxyEnable" (a 4-byte number), "ProxyServer" and
// "ProxyOverride" (texts).
//
// On this platform they are computed from the usual proxy variables of the
// environment, lower-case names before upper-case ones:
//   http_proxy / HTTP_PROXY    -> "http=host:port"
//   https_proxy / HTTPS_PROXY  -> "https=host:port"
//   all_proxy / ALL_PROXY      -> "socks=host:port" when its scheme is socks4,
//                                 socks4a, socks5 or socks5h; otherwise it fills
//                                 the http and https entries that are not set
//   no_proxy / NO_PROXY        -> "ProxyOverride": the comma list as a ';' list
// A variable's value is a URL "[scheme://][user:password@]host[:port][/...]".
// Credentials are dropped (the values have no place for them). Without a port,
// an https:// proxy gets 443 and every other one 1080. A value whose host is
// empty, is written in brackets (IPv6), or holds ';' or '=' is ignored.
//
// no_proxy entries are trimmed of blanks; an entry ".example.com" becomes the
// wildcard "*.example.com"; every other entry is kept as written. A bare
// "localhost" entry stays the host pattern "localhost": it is NOT turned into
// "<local>", since that would bypass every host name without a dot, which the
// variable never asked for. A literal "<local>" entry is kept.
//
// "ProxyServer" and "ProxyOverride" exist when at least one of the proxy
// variables gives a usable entry ("ProxyOverride" then exists even when
// empty); "ProxyEnable" always exists and is 1 exactly then.
#ifndef DULP_PLATFORM_PROXYSETTINGS_H
#define DULP_PLATFORM_PROXYSETTINGS_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace platform {

// Variable name to value, as the environment holds them.
using EnvironmentMap = std::map<std::string, std::string>;

// The three values; a text value that is absent has its flag false.
struct ProxySettingsValues {
  uint32_t proxyEnable = 0;
  bool hasProxyServer = false;
  std::string proxyServer;
  bool hasProxyOverride = false;
  std::string proxyOverride;
};

// Computes the values from the given variables. Throws std::bad_alloc when
// memory runs out.
ProxySettingsValues ComputeProxySettings(const EnvironmentMap& env);

// A read-only snapshot of the settings, opened and read like a registry key.
class ProxySettingsKey {
 public:
  ProxySettingsKey() = default;
  explicit ProxySettingsKey(ProxySettingsValues values) : values_(std::move(values)) {}

  // Opens the settings of the process environment into key: 1, or 0 when
  // they cannot be read (memory ran out).
  static int Open(ProxySettingsKey* key);

  // The number named name: 1, or 0 when there is no such number.
  int ReadNumber(const char* name, uint32_t* value) const;

  // Copies the text named name with its terminator into buffer, which holds
  // *size bytes, and sets *size to the bytes written, terminator included.
  // 0, writing nothing, when there is no such text or it does not fit.
  int ReadText(const char* name, char* buffer, uint32_t* size) const;

 private:
  ProxySettingsValues values_;
};

}  // namespace platform

#endif  // DULP_PLATFORM_PROXYSETTINGS_H
