#include "vuser/HeaderIndex.h"

#include <strings.h>

#include <cstring>

namespace {

struct FieldName {
  const char* name;  // with its colon
  size_t length;
  HeaderField field;
};

constexpr FieldName kFields[] = {
    {"Content-Length:", 15, kHeaderContentLength},
    {"Connection:", 11, kHeaderConnection},
    {"Transfer-Encoding:", 18, kHeaderTransferEncoding},
    {"Proxy-Connection:", 17, kHeaderProxyConnection},
    {"Location:", 9, kHeaderLocation},
    {"Set-Cookie:", 11, kHeaderSetCookie},
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

HeaderField ClassifyHeaderLine(const char* line, size_t length, size_t* valueOffset) {
  if (length == 0) return kHeaderOther;
  // The first letter picks the candidates, so most lines cost one compare.
  const char first = Lower(line[0]);
  for (const FieldName& f : kFields) {
    if (Lower(f.name[0]) != first || length < f.length) continue;
    if (strncasecmp(line, f.name, f.length) != 0) continue;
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

void HeaderIndex::Seal(const char* text, int32_t length) {
  text_ = text;
  length_ = length;
}

bool HeaderIndex::Describes(const char* text, int32_t length) const {
  return !spoiled_ && text_ != nullptr && text == text_ && length == length_;
}
