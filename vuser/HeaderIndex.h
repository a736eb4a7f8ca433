// HeaderIndex: where the header fields that a page request acts on lie in the
// user's `response`, noted by the exchange while it reads the header block,
// so that the cookie and Location walk need not read the block again.
//
// Offsets count from the start of `response`; spans never include the line
// end. The index describes one response: the exchange clears it before it
// reads and seals it, with the response's final address and length, only
// when the exchange succeeds. Belongs to the user's thread; nothing locked.
#ifndef DULP_VUSER_HEADERINDEX_H
#define DULP_VUSER_HEADERINDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The header fields the client reads; names compare without regard to case.
enum HeaderField : int32_t {
  kHeaderOther = 0,
  kHeaderContentLength,     // "Content-Length:"
  kHeaderTransferEncoding,  // "Transfer-Encoding:"
  kHeaderConnection,        // "Connection:"
  kHeaderProxyConnection,   // "Proxy-Connection:"
  kHeaderLocation,          // "Location:"
  kHeaderSetCookie,         // "Set-Cookie:"
};

// The field that a header line of `length` bytes names (it need not be
// NUL-terminated) and, in *valueOffset, the offset just past its colon;
// kHeaderOther (and *valueOffset untouched) when it names none of them.
HeaderField ClassifyHeaderLine(const char* line, size_t length, size_t* valueOffset);

// A piece of the response: offset and length in bytes.
struct HeaderSpan {
  int32_t offset = 0;
  int32_t length = 0;
};

class HeaderIndex {
 public:
  // No response described; the room for cookie lines is kept for the next.
  void Clear();
  // The Location value (blanks after the colon skipped); a later one wins.
  void NoteLocation(int32_t offset, int32_t length);
  // The text after the colon of a Set-Cookie line, in the order received.
  void NoteSetCookie(int32_t offset, int32_t length);
  // Classifies one header line that starts at offset lineStart of the text
  // and holds `length` bytes, with or without its line end ("\n" or
  // "\r\n"), and notes it when it is a Location or a Set-Cookie line. The field it names, with *valueOffset as
  // ClassifyHeaderLine gives it. The exchange notes each line so while it
  // reads, and the walk over any other text the same way.
  HeaderField NoteLine(const char* line, int32_t lineStart, int32_t length, size_t* valueOffset) {
    const HeaderField field = ClassifyHeaderLine(line, static_cast<size_t>(length), valueOffset);
    if (field == kHeaderLocation || field == kHeaderSetCookie) {
      NoteValue(field, line, lineStart, length, static_cast<int32_t>(*valueOffset));
    }
    return field;
  }
  // The header block ended; the body starts at bodyOffset.
  void NoteBodyStart(int32_t bodyOffset) { bodyOffset_ = bodyOffset; }
  // A header line held a NUL byte: the text walk, which ends at the first
  // NUL, would see another block than the one read, so the index is unused.
  void Spoil() { spoiled_ = true; }
  // The exchange succeeded: the index now describes text of this length.
  void Seal(const char* text, int32_t length);

  // Whether the index describes exactly this text of this length.
  bool Describes(const char* text, int32_t length) const;

  bool HasLocation() const { return hasLocation_; }
  HeaderSpan Location() const { return location_; }
  const std::vector<HeaderSpan>& SetCookies() const { return setCookies_; }
  int32_t BodyOffset() const { return bodyOffset_; }

 private:
  // Notes the value of a Location or Set-Cookie line.
  void NoteValue(HeaderField field, const char* line, int32_t lineStart, int32_t length,
                 int32_t valueOffset);

  const char* text_ = nullptr;  // the sealed response; NULL when none
  int32_t length_ = 0;
  int32_t bodyOffset_ = 0;
  bool hasLocation_ = false;
  bool spoiled_ = false;
  HeaderSpan location_;
  std::vector<HeaderSpan> setCookies_;
};

#endif  // DULP_VUSER_HEADERINDEX_H
