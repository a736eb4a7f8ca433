/*
 * Encodes bytes as padded Base64 and decodes it through a reverse table built at compile time,
 * where every byte outside the alphabet maps to 255. Decoding checks nothing: IsBase64 is the
 * separate check, and ValueAt stops reads past length.
 */
#include "foundation/Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Byte value -> alphabet index, 255 for every other byte ("=" included).
constexpr std::array<uint8_t, 256> MakeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 255;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = MakeDecodeTable();

// The value of character i of the text; past its end, 255, the value the
// terminator would give.
unsigned ValueAt(const char* text, int32_t length, int32_t i) {
  return i < length ? kDecode[static_cast<unsigned char>(text[i])] : 255u;
}

}  // namespace

void Base64Encode(const unsigned char* data, int32_t length, char* out) {
  int32_t i = 0;
  for (; length - i >= 3; i += 3) {
    unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = kAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
    *out++ = kAlphabet[b2 & 63];
  }
  int32_t left = length - i;
  // One leftover byte gives two characters and "==", two give three and "="; for example the
  // single byte 0x4D encodes as "TQ==".
  if (left == 1) {
    unsigned b0 = data[i];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[(b0 & 3) << 4];
    *out++ = '=';
    *out++ = '=';
  } else if (left == 2) {
    unsigned b0 = data[i], b1 = data[i + 1];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
    *out++ = kAlphabet[(b1 & 15) << 2];
    *out++ = '=';
  }
  *out = '\0';
}

int32_t Base64Decode(const char* text, int32_t length, unsigned char* out) {
  int32_t n = 0;
  for (int32_t i = 0; i < length; i += 4) {
    unsigned v0 = ValueAt(text, length, i);
    unsigned v1 = ValueAt(text, length, i + 1);
    // A group cut short still writes its first byte, built from v0 and v1.
    out[n++] = static_cast<unsigned char>((v0 << 2) | ((v1 >> 4) & 3));
    if (i + 2 < length) {
      // A "=" ends the whole decoding, so anything after a padded group is ignored.
      if (text[i + 2] == '=') break;
      unsigned v2 = ValueAt(text, length, i + 2);
      out[n++] = static_cast<unsigned char>((v1 << 4) | ((v2 >> 2) & 15));
      if (i + 3 < length) {
        if (text[i + 3] == '=') break;
        unsigned v3 = ValueAt(text, length, i + 3);
        out[n++] = static_cast<unsigned char>((v2 << 6) | v3);
      }
    }
  }
  out[n] = '\0';
  return n;
}

bool IsBase64(const char* text, int32_t length) {
  int32_t body = length;
  while (body > 0 && length - body < 2 && text[body - 1] == '=') --body;
  for (int32_t i = 0; i < body; ++i) {
    if (kDecode[static_cast<unsigned char>(text[i])] == 255) return false;
  }
  // Padded, the length must be a multiple of 4; unpadded, a remainder of 1 leaves only 6 bits:
  // length 5 fails, 6 passes.
  return body < length ? length % 4 == 0 : length % 4 != 1;
}
