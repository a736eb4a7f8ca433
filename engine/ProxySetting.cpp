#include "engine/ProxySetting.h"

#include <cstring>
#include <string_view>

ProxySettingParts SplitProxySetting(const char* text) {
  ProxySettingParts parts;
  const char* start = text;
  // Longer prefixes that begin like a shorter one ("httpc:" after "http:")
  // cannot be mistaken: "http:" does not match "httpc:...".
  for (int32_t kind = 1; kind < kProxyPrefixCount; ++kind) {
    const size_t n = std::strlen(kProxyPrefixes[kind]);
    if (std::strncmp(text, kProxyPrefixes[kind], n) == 0) {
      // The separators after the prefix: colons, then slashes. A colon after
      // the slashes begins the port of a proxy text without a host.
      parts.kind = kind;
      start = text + n;
      while (*start == ':') ++start;
      while (*start == '/') ++start;
      break;
    }
  }
  const std::string_view after(start);
  const size_t length = AuthorityLength(after);
  parts.authority = SplitAuthority(after.substr(0, length));
  parts.rest = start + length;
  return parts;
}
