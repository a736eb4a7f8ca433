/*
 * Checks that TlsRecordCursor, fed a byte stream, reports a record edge only when the stream ends
 * just after whole records, the same whether bytes come at once or one at a time, and that Reset
 * returns it to an edge.
 */
#include "net/TlsRecordCursor.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A record header of type 23 (application data), TLS 1.2, and the length.
std::string Header(int length) {
  // The length goes high byte first: 256 gives 1, then 0.
  return std::string{'\x17', '\x03', '\x03', static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xff)};
}

// The 256-byte bodies make the high length byte nonzero.
TEST(TlsRecordCursorTest, EdgeOnlyAfterWholeRecordsInAnyPieces) {
  const std::string body256(256, 'b');
  struct Case {
    const char *what;
    std::string stream;
    bool edge;
  } cases[] = {
      {"nothing", "", true},
      {"a whole record", Header(3) + "abc", true},
      {"a part of a header", Header(3).substr(0, 3), false},
      {"a header alone", Header(3), false},
      {"a record of no bytes", Header(0), true},
      {"a body cut by a byte", Header(3) + "ab", false},
      {"a long length's high byte", Header(256) + body256, true},
      {"two records, the second cut", Header(2) + "ab" + Header(256) + body256.substr(1), false},
      {"two whole records", Header(2) + "ab" + Header(1) + "c", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TlsRecordCursor whole;
    whole.Advance(c.stream.data(), static_cast<int32_t>(c.stream.size()));
    EXPECT_EQ(c.edge, whole.AtRecordEdge());
    TlsRecordCursor bytes;
    for (char b : c.stream) bytes.Advance(&b, 1);
    EXPECT_EQ(c.edge, bytes.AtRecordEdge());
    bytes.Reset();
    EXPECT_TRUE(bytes.AtRecordEdge());
  }
}

}  // namespace
