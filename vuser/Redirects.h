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

// A Location split into its parts.
struct RedirectTarget {
  int32_t scheme = 0;    // 0 none (the whole Location is a path), 1 http, 2 https
  std::string host;      // with a scheme: up to ':', '/', '\\' or the end
  int32_t port = 0;      // with a scheme: 80, 443, or the number after ':'
  bool portValid = true;  // false for a port of 0 or beyond 65535
  std::string rest;      // what follows the host part: the path to request
};

// Splits a Location of `length` bytes. "http://" and "https://" compare
// without regard to case; after ':' the port is read in decimal and the text
// up to the next '/' or '\\' is skipped. A ':' without digits keeps the
// scheme's port.
RedirectTarget SplitLocation(const char* location, size_t length);

// The directory of a referrer: after its scheme's "http://" (or "https://"),
// from the first '/' up to and including the last '/' before the first '?';
// empty when there is no '/' there.
std::string ReferrerDirectory(const std::string& referrer);

// The path a follow-up requests: "/" for an empty one, a relative one
// preceded by the referrer's directory, and every blank turned into '+'.
std::string RedirectPath(const std::string& rest, const std::string& referrer);

#endif  // DULP_VUSER_REDIRECTS_H
