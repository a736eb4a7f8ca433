// The texts of a redirect follow-up: where a Location leads and the path the
// follow-up requests. The follow-up itself and the redirect loop are members
// of CSession (Redirects.cpp).
#ifndef DULP_VUSER_REDIRECTS_H
#define DULP_VUSER_REDIRECTS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "vuser/FramingLimits.h"

// The longest host a Location may name; a longer one is refused.
constexpr size_t kRedirectHostMax = 255;

// RedirectTarget::scheme of a network-path reference ("//host/path").
constexpr int32_t kLocationNetworkPath = 3;

// A Location split into its parts.
struct RedirectTarget {
  // 0 none (a relative reference: the whole Location is its path, query and
  // fragment), 1 http, 2 https, 3 a network-path reference ("//host/path"):
  // the host of its own on the scheme of the request it answers
  // (kLocationNetworkPath).
  int32_t scheme = 0;
  std::string host;      // with an authority: as written, user information dropped
  int32_t port = 0;      // 80, 443, the number after ':', or 0 for a network
                         // path without one (the scheme's own port)
  bool portValid = true;  // false for a port of 0 or beyond 65535
  std::string rest;      // what follows the authority: the path to request
};

// Whether a Location's host is an IPv6 literal ("[::1]"), which the engine
// cannot connect to.
bool IsIpv6Literal(const std::string& host);

// Splits a Location of `length` bytes. "http://" and "https://" compare
// without regard to case; "//" begins a network-path reference. The
// authority runs to the first '/', '\\', '?' or '#'; its user information,
// up to the last '@', is dropped. After ':' the port is read in decimal and
// the rest of the authority is skipped; a ':' without digits keeps the
// scheme's port.
RedirectTarget SplitLocation(const char* location, size_t length);

// The path of a referrer: after its scheme's "http://" (or "https://"), from
// the first '/' up to the first '?'; empty when there is no '/' there.
std::string ReferrerPath(const std::string& referrer);

// The request target a follow-up asks for: the target's reference resolved
// against the referrer, the address of the request it answers, as RFC 3986
// section 5.2 does. The fragment is dropped; a query alone keeps the
// referrer's path; a relative path is joined to the referrer's directory;
// dot segments are removed. An empty Location and an authority without a
// path ask for "/". Every blank becomes '+'.
std::string RedirectPath(const RedirectTarget& target, const std::string& referrer);

#endif  // DULP_VUSER_REDIRECTS_H
