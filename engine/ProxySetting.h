// The text of the `proxy` setting taken apart, one way for the option
// check and for the users' proxy choice: a prefix that names the proxy's
// kind ("http:", "httpc:", "socks4:", "socks5:"), any run of ":" and then of
// "/" after it, and the authority "[user[:password]@]host[:port]" up to the
// first "/", "?" or "#". A text that begins with no prefix is read whole, as
// of the "http:" kind.
#ifndef DULP_ENGINE_PROXYSETTING_H
#define DULP_ENGINE_PROXYSETTING_H

#include <cstdint>

#include "foundation/UrlText.h"

// The prefixes by proxy kind. Kind 0, "none" (a direct connection), is
// never matched as a prefix.
constexpr int kProxyPrefixCount = 5;
constexpr const char* kProxyPrefixes[kProxyPrefixCount] = {"none", "http:", "httpc:", "socks4:",
                                                           "socks5:"};
// The kind of a text that begins with no prefix.
constexpr int32_t kProxyUnprefixedKind = 1;

struct ProxySettingParts {
  int32_t kind = kProxyUnprefixedKind;  // index into kProxyPrefixes, never 0
  UrlAuthority authority;               // views into the text given
  const char* rest = nullptr;           // the text after the authority
};

// Splits text, which must stay alive as long as the views are used.
ProxySettingParts SplitProxySetting(const char* text);

#endif  // DULP_ENGINE_PROXYSETTING_H
