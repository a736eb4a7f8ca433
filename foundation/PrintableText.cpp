#include "foundation/PrintableText.h"

#include <cstdint>

#include "foundation/CharClass.h"

namespace {

// The length of the valid UTF-8 sequence of a printable character at the
// start of text, or 0: a stray continuation byte, a lead byte without its
// continuations, an overlong form, a surrogate, a code point above U+10FFFF
// or a C1 control.
size_t PrintableSequence(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = 0;
  uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    point = (point << 6) | (next & 0x3F);
  }
  static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kSmallest[length] || point > 0x10FFFF) return 0;
  if (point >= 0xD800 && point <= 0xDFFF) return 0;
  if (point <= 0x9F) return 0;  // a C1 control
  return length;
}

void AppendEscaped(std::string* out, char c) {
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\t': out->append("\\t"); return;
    case '\r': out->append("\\r"); return;
    case '\n': out->append("\\n"); return;
    default: break;
  }
  const auto byte = static_cast<unsigned char>(c);
  out->append("\\x");
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 0xF]);
}

}  // namespace

std::string PrintableText(std::string_view text, size_t limit) {
  const bool cut = text.size() > limit;
  if (cut) {
    // Cut before a character, not inside its UTF-8 sequence.
    size_t end = limit;
    while (end > 0 && limit - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = limit;
    text = text.substr(0, end);
  }
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      if (IsControlByte(c)) AppendEscaped(&out, c);
      else out.push_back(c);
      ++i;
      continue;
    }
    const size_t length = PrintableSequence(text.substr(i));
    if (length == 0) {
      AppendEscaped(&out, c);
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  if (cut) out.append("...");
  return out;
}
