/*
 * Renders a byte range as a bounded, double-quoted, printable string for messages: QuotedText
 * clips the length and AppendEscaped writes each byte's escape.
 */
#include "foundation/QuotedText.h"

#include <cstdio>

namespace {

void AppendEscaped(std::string* out, unsigned char c) {
  switch (c) {
    case '\r':
      *out += "\\r";
      return;
    case '\n':
      *out += "\\n";
      return;
    case '\t':
      *out += "\\t";
      return;
    case '"':
    case '\\':
      *out += '\\';
      *out += static_cast<char>(c);
      return;
    default:
      break;
  }
  if (c < 0x20 || c > 0x7e) {
    // Room for the two characters \x, two hex digits and the NUL: byte 0x7f becomes \x7f.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    *out += hex;
  } else {
    *out += static_cast<char>(c);
  }
}

}  // namespace

std::string QuotedText(const char* text, size_t length, size_t maxShown) {
  const size_t shown = length < maxShown ? length : maxShown;
  std::string out = "\"";
  for (size_t i = 0; i < shown; ++i) AppendEscaped(&out, static_cast<unsigned char>(text[i]));
  out += '"';
  // The ellipsis sits outside the quotes, so "abcdef" with maxShown 3 reads "abc"...
  if (shown < length) out += "...";
  return out;
}
