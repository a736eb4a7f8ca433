#include "vuser/HttpText.h"

#include <cstring>
#include <string_view>

#include "foundation/CharClass.h"

namespace {

// A decimal number at *p as %d reads it; false (p unchanged) when there are
// no digits or the value leaves the 32-bit range.
bool ReadDecimal(const char** p, int32_t* out) {
  const char* s = *p;
  while (IsCSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (!IsAsciiDigit(*s)) return false;
  int64_t value = 0;
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  while (IsAsciiDigit(*s)) {
    value = value * 10 + (*s++ - '0');
    if (value > limit) return false;
  }
  *out = static_cast<int32_t>(negative ? -value : value);
  *p = s;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether only blanks and a line end (or nothing) follow.
bool OnlyLineEnd(const char* s) {
  while (IsSpaceOrTab(*s)) ++s;
  if (*s == '\r') ++s;
  if (*s == '\n') ++s;
  return *s == '\0';
}

}  // namespace

int32_t ReadStatusLine(const char* text, int32_t* minor, int32_t* status) {
  if (std::strncmp(text, "HTTP/1.", 7) != 0) return 0;
  const char* p = text + 7;
  if (!ReadDecimal(&p, minor)) return 0;
  // The blank in the pattern matches any run of white space, even none.
  while (IsCSpace(*p)) ++p;
  return ReadDecimal(&p, status) ? 2 : 1;
}

const char* HeaderValue(const char* line, const char* name) {
  const size_t n = std::strlen(name);
  if (!StartsWithNoCase(line, std::string_view(name, n))) return nullptr;
  const char* value = line + n;
  while (IsSpaceOrTab(*value)) ++value;
  return value;
}

bool ValueBeginsWith(const char* value, const char* word) {
  return StartsWithNoCase(value, word);
}

int32_t ParseContentLength(const char* value) {
  const char* s = value;
  int64_t first = -1;
  bool differ = false;
  for (;;) {
    if (!IsAsciiDigit(*s)) return kLengthInvalid;
    int64_t n = 0;
    while (IsAsciiDigit(*s)) {
      n = n * 10 + (*s++ - '0');
      if (n > 2147483647LL) return kLengthInvalid;
    }
    if (first < 0) first = n;
    differ = differ || n != first;
    while (IsSpaceOrTab(*s)) ++s;
    if (*s != ',') break;
    ++s;
    while (IsSpaceOrTab(*s)) ++s;
  }
  if (!OnlyLineEnd(s)) return kLengthInvalid;
  return differ ? kLengthConflict : static_cast<int32_t>(first);
}

bool LastCodingIsChunked(const char* value) {
  std::string_view last;
  const char* s = value;
  for (;;) {
    while (IsSpaceTabCrLf(*s)) ++s;
    const char* start = s;
    while (*s != '\0' && *s != ',') ++s;
    const char* end = s;
    while (end > start && IsSpaceTabCrLf(end[-1])) --end;
    if (end > start) last = std::string_view(start, static_cast<size_t>(end - start));
    if (*s == '\0') break;
    ++s;
  }
  return EqualsNoCase(last, "chunked");
}

int32_t ParseChunkSize(const char* line) {
  const char* s = line;
  while (IsSpaceOrTab(*s)) ++s;
  if (HexDigit(*s) < 0) return -1;
  int64_t n = 0;
  for (int d; (d = HexDigit(*s)) >= 0; ++s) {
    n = n * 16 + d;
    if (n > 2147483647LL) return -1;
  }
  while (IsSpaceOrTab(*s)) ++s;
  if (*s != ';' && !OnlyLineEnd(s)) return -1;
  return static_cast<int32_t>(n);
}

int32_t FindBodyStart(const char* response, int32_t length) {
  // Scan the lines: the block ends at the first line that is empty, whether
  // it ends with CR LF or with a bare line feed. Leading empty lines cannot
  // occur, since the exchange does not store them.
  int32_t lineStart = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (response[i] != '\n') continue;
    const int32_t lineLength = i - lineStart;
    if (lineStart > 0 && (lineLength == 0 || (lineLength == 1 && response[lineStart] == '\r'))) {
      return i + 1;
    }
    lineStart = i + 1;
  }
  return length;
}
