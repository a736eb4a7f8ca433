#include "foundation/HtmlEscape.h"

#include <cstdlib>
#include <strings.h>

namespace {

bool IsUnescaped(unsigned c) {
  return c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') ||
         (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct NamedReference {
  const char* name;  // with its ";"
  int length;
  unsigned char value;
};

constexpr NamedReference kNamed[] = {
    {"amp;", 4, '&'}, {"quot;", 5, '"'}, {"apos;", 5, '\''}, {"lt;", 3, '<'}, {"gt;", 3, '>'},
};

// Longest digit text of a numeric reference that is read.
constexpr int kMaxDigits = 7;

enum class Reference { kNone, kDecoded, kEndOfInput };

// Reads the reference after an "&"; i is just past the "&" and moves past
// what the reference used. On kDecoded, c holds the byte it stands for.
Reference ReadReference(const char* in, int32_t inLength, int32_t& i, unsigned& c) {
  if (i < inLength && in[i] == '#') {
    int32_t j = i + 1;
    if (j >= inLength) return Reference::kEndOfInput;
    bool hex = in[j] == 'x';
    if (hex && ++j >= inLength) return Reference::kEndOfInput;
    char digits[kMaxDigits + 1];
    int n = 0;
    while (j < inLength && in[j] != ';' && n < kMaxDigits) digits[n++] = in[j++];
    digits[n] = '\0';
    i = j + 1;  // one more byte, normally the ";"
    // A value beyond one byte keeps its low 8 bits.
    c = static_cast<unsigned>(std::strtol(digits, nullptr, hex ? 16 : 10)) & 0xFFu;
    return Reference::kDecoded;
  }
  for (const NamedReference& r : kNamed) {
    if (inLength - i >= r.length && strncasecmp(in + i, r.name, static_cast<size_t>(r.length)) == 0) {
      i += r.length;
      c = r.value;
      return Reference::kDecoded;
    }
  }
  return Reference::kNone;
}

}  // namespace

void DecodeHtmlAndEscape(char* out, int32_t outSize, const char* in, int32_t inLength) {
  if (outSize < 1) return;
  static const char kHex[] = "0123456789ABCDEF";
  const int32_t limit = outSize - 1;
  int32_t o = 0;
  int32_t i = 0;
  while (i < inLength && o < limit) {
    unsigned c = static_cast<unsigned char>(in[i++]);
    if (c == '&' && ReadReference(in, inLength, i, c) == Reference::kEndOfInput) break;
    if (IsUnescaped(c)) {
      out[o++] = static_cast<char>(c);
      continue;
    }
    out[o++] = '%';
    if (o < limit) out[o++] = kHex[c >> 4];
    if (o < limit) out[o++] = kHex[c & 15];
  }
  out[o] = '\0';
}
