// The proxy prefixes of the `proxy` setting with their default ports and
// kinds, one row per ProxyKind.
#ifndef DULP_VUSER_PROXYCHOICE_H
#define DULP_VUSER_PROXYCHOICE_H

#include <cstdint>

struct ProxyScheme {
  const char* prefix;
  int32_t defaultPort;
  int32_t kind;
};

// "none" (never matched as a prefix), "http:", "httpc:", "socks4:",
// "socks5:". Both HTTP kinds default to port 8000.
extern const ProxyScheme ProxySchemes[5];

#endif  // DULP_VUSER_PROXYCHOICE_H
