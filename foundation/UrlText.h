// The pieces of a URL as RFC 3986 reads them: the authority split into its
// user information, host and port; percent-escapes decoded; and the dot
// segments of a path removed. Each works on the text it is given and keeps
// no state; none allocates but RemoveDotSegments.
#ifndef DULP_FOUNDATION_URLTEXT_H
#define DULP_FOUNDATION_URLTEXT_H

#include <cstddef>
#include <string>
#include <string_view>

// The parts of an authority "[userinfo@]host[:port]". The user information
// runs up to the LAST "@", so a password may hold "@" and ":". An IPv6
// literal ("[" up to "]") is the host whole, its colons included; any other
// host ends at its first ":". The views point into the text given.
struct UrlAuthority {
  bool hasUserinfo = false;
  std::string_view userinfo;  // without its "@"
  std::string_view host;      // as written: an IPv6 literal keeps its brackets
  bool hasPort = false;       // a ":" followed the host
  std::string_view port;      // the text after that ":", digits or not
};

// Splits an authority that the caller has already cut out of its URL.
UrlAuthority SplitAuthority(std::string_view authority);

// Where the authority that starts text ends: at the first "/", "?" or "#",
// or at the end of text.
size_t AuthorityLength(std::string_view text);

// Writes text with every "%XX" (two hex digits, either case) decoded into
// out, which needs text.size() bytes; a "%" without two hex digits after it
// stays as it is. Returns the bytes written; no terminator is added.
size_t PercentDecode(std::string_view text, char* out);

// The path with its "." and ".." segments removed (RFC 3986 section 5.2.4):
// "/x/y/../up" gives "/x/up", and a ".." above the root stops there.
std::string RemoveDotSegments(std::string_view path);

#endif  // DULP_FOUNDATION_URLTEXT_H
