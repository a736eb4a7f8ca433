/*
 * Converts each UTF-16 unit on its own, so a surrogate pair becomes two three-byte sequences.
 * Decodes one- to four-byte sequences back, giving a value above U+FFFF as a surrogate pair.
 */
#include "scriptengines/jscript/JsText.h"

namespace jscript {

std::string Utf16ToCesu8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t unit : text) {
    // E.g. U+00E9 gives C3 A9, and the lead surrogate D83D gives ED A0 BD.
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

std::u16string Cesu8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // A continuation byte, or F8 to FF, as lead forms no sequence: 99 marks it.
    size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                 : (lead & 0xF8) == 0xF0 ? 3 : 99;
    // Such a lead, or a sequence cut off by the end of the text, gives one U+FFFD and moves on one
    // byte.
    if (extra == 99 || text.size() - i - 1 < extra) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // The lead keeps 5, 4 or 3 value bits for 1, 2 or 3 continuation bytes.
    char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    bool valid = true;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      value = (value << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += extra + 1;
    // E.g. F0 9F 98 80 decodes to 1F600, pushed as D83D DE00.
    if (value >= 0x10000 && value <= 0x10FFFF) {
      value -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (value >> 10));
      out += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else if (value > 0x10FFFF) {
      out += u'\uFFFD';
    } else {
      out += static_cast<char16_t>(value);
    }
  }
  return out;
}

}  // namespace jscript
