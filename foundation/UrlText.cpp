/*
 * Splits and normalizes URL text. SplitAuthority and AuthorityLength return views or offsets into
 * the caller's text, and PercentDecode writes into a buffer the caller gives. RemoveDotSegments
 * builds a new path, using DropLastSegment to undo one appended segment for each "..".
 */
#include "foundation/UrlText.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Drops the last segment of out and the "/" before it.
void DropLastSegment(std::string& out) {
  const size_t slash = out.rfind('/');
  out.resize(slash == std::string::npos ? 0 : slash);
}

}  // namespace

UrlAuthority SplitAuthority(std::string_view authority) {
  UrlAuthority parts;
  // With rfind, "u:p@w@h:80" gives the user information "u:p@w" and the host "h".
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    parts.hasUserinfo = true;
    parts.userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  size_t hostEnd = authority.find(':');
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    hostEnd = close == std::string_view::npos ? authority.size() : close + 1;
    // A bracket not followed by ":" makes the rest the host: "[::1]x" yields host "[::1]x" and no
    // port.
    if (hostEnd < authority.size() && authority[hostEnd] != ':') hostEnd = authority.size();
  }
  // There is no colon, or an IPv6 literal ends the text: the whole text is the host and hasPort
  // stays false. "h:" still has a port, an empty one.
  if (hostEnd == std::string_view::npos || hostEnd >= authority.size()) {
    parts.host = authority;
    return parts;
  }
  parts.host = authority.substr(0, hostEnd);
  parts.hasPort = true;
  parts.port = authority.substr(hostEnd + 1);
  return parts;
}

size_t AuthorityLength(std::string_view text) {
  const size_t end = text.find_first_of("/?#");
  return end == std::string_view::npos ? text.size() : end;
}

size_t PercentDecode(std::string_view text, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // For text "%4", i + 2 is 2, which is not below the size 2, so the "%" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out[n++] = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out[n++] = text[i];
    }
  }
  return n;
}

std::string RemoveDotSegments(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::string_view in = path;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../") {
      in.remove_prefix(3);
      // This keeps "/" at the head of in. So "/a/../b" appends "/a", drops it here, and then
      // appends "/b".
      DropLastSegment(out);
    } else if (in == "/..") {
      in = "/";
      DropLastSegment(out);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The first segment with the "/" before it, up to the next "/".
      const size_t next = in.find('/', 1);
      const size_t n = next == std::string_view::npos ? in.size() : next;
      out.append(in.substr(0, n));
      in.remove_prefix(n);
    }
  }
  return out;
}
