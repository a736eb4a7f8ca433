// TlsRecordCursor: follows the record framing of the bytes a TLS peer sent,
// as they pass from the socket to the library, so that the peer's close can
// be told apart: between two records it ends the stream, inside one it cut a
// record short. Each record is a 5-byte header (type, version, length of
// two bytes, high byte first) and as many bytes as the length says.
#ifndef DULP_NET_TLSRECORDCURSOR_H
#define DULP_NET_TLSRECORDCURSOR_H

#include <cstdint>

class TlsRecordCursor {
 public:
  static constexpr int32_t kHeaderSize = 5;

  // Back to the start of a stream.
  void Reset();
  // Takes the next count bytes of the stream.
  void Advance(const char *bytes, int32_t count);
  // True when every record begun has come whole.
  bool AtRecordEdge() const { return headerHave == 0 && bodyLeft == 0; }

 private:
  int32_t headerHave = 0;  // bytes of the current record's header taken
  int32_t lengthHigh = 0;  // the header's length byte that came first
  int32_t bodyLeft = 0;    // bytes of the current record's body still to come
};

#endif  // DULP_NET_TLSRECORDCURSOR_H
