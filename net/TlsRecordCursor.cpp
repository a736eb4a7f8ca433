/*
 * Steps a byte stream through TLS record framing: header bytes are counted one at a time, the body
 * length is read from header bytes 3 and 4, and body bytes are skipped in bulk.
 */
#include "net/TlsRecordCursor.h"

namespace {

// Where the header holds the two bytes of the body's length.
constexpr int32_t kLengthHighAt = 3;
constexpr int32_t kLengthLowAt = 4;

}  // namespace

void TlsRecordCursor::Reset() {
  headerHave = 0;
  lengthHigh = 0;
  bodyLeft = 0;
}

void TlsRecordCursor::Advance(const char *bytes, int32_t count) {
  int32_t at = 0;
  while (at < count) {
    if (bodyLeft > 0) {
      const int32_t skip = count - at < bodyLeft ? count - at : bodyLeft;
      bodyLeft -= skip;
      at += skip;
      continue;
    }
    const int32_t byte = static_cast<unsigned char>(bytes[at++]);
    if (headerHave == kLengthHighAt) lengthHigh = byte;
    if (headerHave == kLengthLowAt) {
      // For length bytes 0x01 0x02 the body is 258 bytes; a length of 0 leaves bodyLeft at 0, so
      // the next byte starts a new header.
      bodyLeft = lengthHigh << 8 | byte;
      headerHave = 0;
      continue;
    }
    ++headerHave;
  }
}
