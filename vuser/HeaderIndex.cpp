#include "vuser/HeaderIndex.h"

#include "foundation/CharClass.h"

namespace {

struct FieldName {
  const char* name;  // in lower case, with its colon
  size_t length;
  HeaderField field;
};

constexpr FieldName kFields[] = {
    {"content-length:", 15, kHeaderContentLength},
    {"connection:", 11, kHeaderConnection},
    {"transfer-encoding:", 18, kHeaderTransferEncoding},
    {"proxy-connection:", 17, kHeaderProxyConnection},
    {"location:", 9, kHeaderLocation},
    {"set-cookie:", 11, kHeaderSetCookie},
};

// Whether text begins with the lower-case name, compared as strncasecmp
// does in the C locale; text holds at least as many bytes as name.
bool BeginsWithName(const char* text, const FieldName& f) {
  for (size_t i = 0; i < f.length; ++i) {
    if (LowerAscii(text[i]) != f.name[i]) return false;
  }
  return true;
}

}  // namespace

HeaderField ClassifyHeaderLine(const char* line, size_t length, size_t* valueOffset) {
  if (length == 0) return kHeaderOther;
  // The first letter picks the candidates, so most lines cost one compare.
  const char first = LowerAscii(line[0]);
  for (const FieldName& f : kFields) {
    if (f.name[0] != first || length < f.length || !BeginsWithName(line, f)) continue;
    *valueOffset = f.length;
    return f.field;
  }
  return kHeaderOther;
}

void HeaderIndex::Clear() {
  text_ = nullptr;
  length_ = 0;
  bodyOffset_ = 0;
  hasLocation_ = false;
  spoiled_ = false;
  location_ = HeaderSpan();
  setCookies_.clear();
}

void HeaderIndex::NoteLocation(int32_t offset, int32_t length) {
  location_ = HeaderSpan{offset, length};
  hasLocation_ = true;
}

void HeaderIndex::NoteSetCookie(int32_t offset, int32_t length) {
  setCookies_.push_back(HeaderSpan{offset, length});
}

void HeaderIndex::NoteValue(HeaderField field, const char* line, int32_t lineStart,
                            int32_t length, int32_t valueOffset) {
  // The noted span ends before the line end.
  if (length > 0 && line[length - 1] == '\n') {
    --length;
    if (length > 0 && line[length - 1] == '\r') --length;
  }
  if (field == kHeaderSetCookie) {
    NoteSetCookie(lineStart + valueOffset, length - valueOffset);
    return;
  }
  int32_t at = valueOffset;
  while (at < length && IsSpaceOrTab(line[at])) ++at;
  NoteLocation(lineStart + at, length - at);
}

void HeaderIndex::Seal(const char* text, int32_t length) {
  text_ = text;
  length_ = length;
}

bool HeaderIndex::Describes(const char* text, int32_t length) const {
  return !spoiled_ && text_ != nullptr && text == text_ && length == length_;
}
