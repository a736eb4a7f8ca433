// Character tests and prefix compares on single-byte text, one of each.
// Every test names the set of characters it means; a caller picks the set
// its rule asks for. None depends on the locale, and every one takes any
// char value, negative ones included.
#ifndef DULP_FOUNDATION_CHARCLASS_H
#define DULP_FOUNDATION_CHARCLASS_H

#include <cstddef>
#include <string_view>

// '0' to '9'.
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// 'A' to 'Z' and 'a' to 'z'.
inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Space and horizontal tab: the blanks within a header line.
inline bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Space, tab, CR and LF: the blanks around a token of a header value.
inline bool IsSpaceTabCrLf(char c) { return IsSpaceOrTab(c) || c == '\r' || c == '\n'; }

// Space and '\t' to '\r' (tab, LF, VT, FF, CR): the white space of the C
// locale, which scanf skips before a number.
inline bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The control bytes 0x00 to 0x1F and DEL (0x7F).
inline bool IsControlByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

// ASCII letter case folded down; every other byte unchanged.
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text is empty or holds only spaces and tabs.
inline bool IsBlankText(std::string_view text) {
  for (char c : text) {
    if (!IsSpaceOrTab(c)) return false;
  }
  return true;
}

// Whether text is not null and not empty.
inline bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// Whether text begins with prefix, ASCII letters compared without regard to
// case.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

// The same for a NUL-terminated text, read no further than the prefix's
// length: a search that tries the prefix at every position of a long line
// stays linear in the line's length.
inline bool StartsWithNoCase(const char* text, std::string_view prefix) {
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (text[i] == '\0' || LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

// Whether a and b are equal, ASCII letters compared without regard to case.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

#endif  // DULP_FOUNDATION_CHARCLASS_H
