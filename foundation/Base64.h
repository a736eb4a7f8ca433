// Base64 in the RFC 4648 alphabet with "=" padding, on byte strings.
#ifndef DULP_FOUNDATION_BASE64_H
#define DULP_FOUNDATION_BASE64_H

#include <cstdint>

// Writes the encoding of length bytes and a NUL to out, which must hold
// 4 * ceil(length / 3) + 1 bytes. No line breaks. A length of 0 or less
// writes "".
void Base64Encode(const unsigned char* data, int32_t length, char* out);

// Decodes length characters into out, followed by a NUL, and returns the
// number of bytes decoded. out must hold 3 * ceil(length / 4) + 1 bytes.
// Decoding stops at a "=" in the third or fourth place of a group. A
// character outside the alphabet is not skipped: it counts as 255 (as does a
// missing character at the end of the text), so the text must hold no blanks
// or line breaks. Nothing past length is read.
int32_t Base64Decode(const char* text, int32_t length, unsigned char* out);

// Whether length characters are a well-formed encoding: alphabet characters
// only, then at most two "=" that make the length a multiple of 4; without
// padding, the length is not one more than a multiple of 4.
bool IsBase64(const char* text, int32_t length);

#endif  // DULP_FOUNDATION_BASE64_H
