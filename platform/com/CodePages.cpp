/*
 * Converts between UTF-8 bytes and UTF-16 units for the three accepted code pages, all decoded and
 * encoded as UTF-8. Each direction checks its arguments, resolves a -1 length to a NUL-inclusive
 * count, then converts one character at a time through Output. Because Output only counts when the
 * buffer is null, one loop answers both the size query and the real write.
 */
#include "platform/com/CodePages.h"

#include <cstddef>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// CP_ACP and CP_OEMCP are treated exactly as CP_UTF8; any other page is refused.
bool KnownCodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_UTF8;
}

// Decodes one UTF-8 sequence at bytes[*pos]; false for an invalid one (then
// one byte is consumed). Overlong forms, surrogates and values above U+10FFFF
// are invalid.
bool DecodeUtf8(const unsigned char* bytes, size_t count, size_t* pos, char32_t* out) {
  unsigned char lead = bytes[*pos];
  size_t start = *pos;
  *pos += 1;
  if (lead < 0x80) {
    *out = lead;
    return true;
  }
  size_t extra;
  char32_t value;
  char32_t minimum;
  // The lead byte's high bits pick the sequence length and its payload bits; e.g. E2 82 AC: 0xE2
  // gives extra 2 and value 2, and the two continuation bytes shift in to 0x20AC.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  // count - start - 1 is the number of bytes after the lead; fewer than extra means the sequence
  // is cut short.
  if (count - start - 1 < extra) return false;
  for (size_t i = 1; i <= extra; ++i) {
    unsigned char next = bytes[start + i];
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum check is what rejects overlong forms: C0 80 decodes to 0, below its minimum 0x80.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *pos = start + 1 + extra;
  *out = value;
  return true;
}

size_t ByteCountOf(const char* bytes, int byteCount) {
  if (byteCount >= 0) return static_cast<size_t>(byteCount);
  size_t n = 0;
  while (bytes[n] != 0) ++n;
  return n + 1;  // the NUL is converted too
}

size_t UnitCountOf(const OLECHAR* wide, int wideCount) {
  if (wideCount >= 0) return static_cast<size_t>(wideCount);
  size_t n = 0;
  while (wide[n] != 0) ++n;
  return n + 1;
}

// Writes one unit when there is room; counts it either way.
struct Output {
  template <typename T>
  bool Put(T* buffer, size_t capacity, T unit) {
    if (buffer != nullptr) {
      // A full buffer fails the call rather than truncating.
      if (written >= capacity) return false;
      buffer[written] = unit;
    }
    ++written;
    // A count past 0x7FFFFFFF would not fit the int result.
    return written <= 0x7FFFFFFF;
  }
  size_t written = 0;
};

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* bytes, int byteCount,
                        OLECHAR* wide, int wideCount) {
  if (!KnownCodePage(codePage) || (flags & ~(MB_PRECOMPOSED | MB_ERR_INVALID_CHARS)) != 0 ||
      bytes == nullptr || byteCount == 0 || byteCount < -1 || wideCount < 0 ||
      (wideCount > 0 && wide == nullptr)) {
    return 0;
  }
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
  size_t count = ByteCountOf(bytes, byteCount);
  // wideCount 0 leaves buffer null, so nothing is written and the result is the size needed.
  OLECHAR* buffer = wideCount > 0 ? wide : nullptr;
  size_t capacity = static_cast<size_t>(wideCount);
  Output out;
  for (size_t pos = 0; pos < count;) {
    char32_t c;
    if (!DecodeUtf8(in, count, &pos, &c)) {
      // Without the flag each failed decode yields one U+FFFD per consumed byte; e.g. E2 82 41
      // gives FFFD, then FFFD for the lone 82, then 'A'.
      if (flags & MB_ERR_INVALID_CHARS) return 0;
      c = kReplacement;
    }
    // Code points above U+FFFF become a surrogate pair; e.g. U+1F600 minus 0x10000 is 0xF600,
    // giving D83D then DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      if (!out.Put(buffer, capacity, static_cast<OLECHAR>(0xD800 + (c >> 10))) ||
          !out.Put(buffer, capacity, static_cast<OLECHAR>(0xDC00 + (c & 0x3FF)))) {
        return 0;
      }
    } else if (!out.Put(buffer, capacity, static_cast<OLECHAR>(c))) {
      return 0;
    }
  }
  return static_cast<int>(out.written);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* wide, int wideCount,
                        char* bytes, int byteCount, const char* defaultChar, BOOL* usedDefault) {
  if (!KnownCodePage(codePage) || flags != 0 || defaultChar != nullptr || usedDefault != nullptr ||
      wide == nullptr || wideCount == 0 || wideCount < -1 || byteCount < 0 ||
      (byteCount > 0 && bytes == nullptr)) {
    return 0;
  }
  size_t count = UnitCountOf(wide, wideCount);
  char* buffer = byteCount > 0 ? bytes : nullptr;
  size_t capacity = static_cast<size_t>(byteCount);
  Output out;
  for (size_t i = 0; i < count; ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    char encoded[4];
    int length;
    if (c < 0x80) {
      encoded[0] = static_cast<char>(c), length = 1;
    } else if (c < 0x800) {
      encoded[0] = static_cast<char>(0xC0 | (c >> 6));
      encoded[1] = static_cast<char>(0x80 | (c & 0x3F));
      length = 2;
    } else if (c < 0x10000) {
      encoded[0] = static_cast<char>(0xE0 | (c >> 12));
      encoded[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      encoded[2] = static_cast<char>(0x80 | (c & 0x3F));
      length = 3;
    } else {
      encoded[0] = static_cast<char>(0xF0 | (c >> 18));
      encoded[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      encoded[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      encoded[3] = static_cast<char>(0x80 | (c & 0x3F));
      length = 4;
    }
    for (int k = 0; k < length; ++k) {
      if (!out.Put(buffer, capacity, encoded[k])) return 0;
    }
  }
  return static_cast<int>(out.written);
}

}  // namespace platform
