// The per-user random generator and the value pickers that read the previous
// response: URL parameters and hidden form fields.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "foundation/HtmlEscape.h"
#include "foundation/UrlText.h"
#include "vuser/CSession.h"

namespace {

// Values collected from one page before one of them is picked.
constexpr int kMaxPickedValues = 50;

bool IsUrlValueEnd(char c) {
  return c == '\0' || c == '&' || c == '"' || c == ' ' || c == '>';
}

// The nearest `wanted` character at or before position, never before start.
const char* FindBackward(const char* start, const char* position, char wanted) {
  for (const char* p = position;; --p) {
    if (*p == wanted) return p;
    if (p == start) return nullptr;
  }
}

// " value=" in any case within [from, to).
const char* FindValueAttribute(const char* from, const char* to) {
  static const char kAttribute[] = " value=";
  const size_t length = sizeof(kAttribute) - 1;
  for (const char* p = from; p + length <= to; ++p) {
    if (strncasecmp(p, kAttribute, length) == 0) return p;
  }
  return nullptr;
}

struct Span {
  const char* begin;
  const char* end;
};

// The value of the form field whose name occurrence starts at `hit`, when the
// field around it has the shape <... name="NAME" ... value=...>.
bool HiddenFieldValue(const char* text, const char* hit, size_t nameLength, Span* value) {
  char after = hit[nameLength];
  if (after != '"' && after != ' ' && after != '>') return false;
  const char* blank = FindBackward(text, hit, ' ');
  if (blank == nullptr || strncasecmp(blank + 1, "name", 4) != 0) return false;
  const char* open = FindBackward(text, blank, '<');
  if (open == nullptr) return false;
  const char* close = std::strchr(open, '>');
  const char* limit = close != nullptr ? close : open + std::strlen(open);
  const char* attribute = FindValueAttribute(open, limit);
  if (attribute == nullptr) return false;
  const char* begin = attribute + 7;
  char terminator = ' ';
  if (*begin == '"') {
    ++begin;
    terminator = '"';
  }
  const char* end = begin;
  while (end < limit && *end != terminator) ++end;
  // A value that runs past the tag's end ends there (begin may already lie
  // beyond a '>' written right after the quote).
  if (end < begin) end = begin;
  value->begin = begin;
  value->end = end;
  return true;
}

// The decimal number at text, 0 when none can be read or it is out of range.
int32_t ReadPort(const char* text) {
  int64_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t CSession::Random(int32_t n) {
  if (n <= 0) return 0;
  seed = seed * 522757251u - 477701841u;
  // Arithmetic shift of the signed state, then bit 31 cleared.
  int32_t state = static_cast<int32_t>(seed);
  uint32_t shifted = static_cast<uint32_t>(state >> 3) & 0x7FFFFFFFu;
  return static_cast<int32_t>(shifted % static_cast<uint32_t>(n));
}

char* CSession::RandomNumber(char* buffer, int32_t min, int32_t max) {
  int64_t range = static_cast<int64_t>(max) - min;
  // A range wider than the generator's is drawn over the generator's width,
  // so the value stays in [min, max).
  int32_t draw = range > INT32_MAX ? Random(INT32_MAX) : Random(static_cast<int32_t>(range));
  std::snprintf(buffer, 12, "%d", static_cast<int32_t>(min + static_cast<int64_t>(draw)));
  return buffer;
}

void CSession::RandomString(std::string& out, int32_t minLength, int32_t maxLength) {
  int64_t range = static_cast<int64_t>(maxLength) - minLength;
  int32_t count = Random(range > INT32_MAX ? INT32_MAX : static_cast<int32_t>(range));
  int64_t length = static_cast<int64_t>(minLength < 0 ? 0 : minLength) + count;
  const int32_t alphabetLength = RandomAlphabetLength();
  out.reserve(out.size() + static_cast<size_t>(length));
  for (int64_t i = 0; i < length; ++i) out.push_back(kRandomAlphabet[Random(alphabetLength)]);
}

const char* CSession::RandomListItem(int32_t count, const std::string* items) {
  if (count <= 0 || items == nullptr) return nullptr;
  return items[Random(count)].c_str();
}

std::string CSession::PickUrlParam(const char* text, const char* name, bool* found) {
  if (found != nullptr) *found = false;
  if (text == nullptr || name == nullptr) return std::string();
  const size_t nameLength = std::strlen(name);
  Span values[kMaxPickedValues];
  int count = 0;
  const char* search = text;
  while (count < kMaxPickedValues) {
    const char* hit = std::strstr(search, name);
    if (hit == nullptr) break;
    if (hit == text || (hit[-1] != '?' && hit[-1] != '&')) {
      if (*hit == '\0') break;  // an empty name found at the very end
      search = hit + 1;
      continue;
    }
    const char* equals = std::strchr(hit + nameLength, '=');
    if (equals == nullptr) break;
    const char* begin = equals + 1;
    const char* end = begin;
    while (!IsUrlValueEnd(*end)) ++end;
    values[count++] = Span{begin, end};
    if (*begin == '\0') break;
    search = begin;
  }
  if (count == 0) return std::string();
  if (found != nullptr) *found = true;
  const Span& picked = values[Random(count)];
  return std::string(picked.begin, static_cast<size_t>(picked.end - picked.begin));
}

char* CSession::PickHiddenField(const char* text, const char* name, int escape) {
  if (text == nullptr || name == nullptr || *name == '\0') return nullptr;
  const size_t nameLength = std::strlen(name);
  Span values[kMaxPickedValues];
  int found = 0;
  for (const char* hit = std::strstr(text, name); hit != nullptr && found < kMaxPickedValues;
       hit = std::strstr(hit + 1, name)) {
    Span value;
    if (HiddenFieldValue(text, hit, nameLength, &value)) values[found++] = value;
  }
  if (found == 0) return nullptr;
  const Span& picked = values[Random(found)];
  const int64_t length = picked.end - picked.begin;
  if (!escape) return strndup(picked.begin, static_cast<size_t>(length));
  if (length > (INT32_MAX - 1) / 3) return nullptr;
  const int32_t size = static_cast<int32_t>(3 * length + 1);
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(size)));
  if (out == nullptr) return nullptr;
  DecodeHtmlAndEscape(out, size, picked.begin, static_cast<int32_t>(length));
  return out;
}

void SplitUrl(const char* url, char** host, int32_t* port, char** path, int32_t* scheme) {
  *scheme = 0;
  *port = 0;
  *host = nullptr;
  *path = nullptr;
  if (url == nullptr) url = "";
  const char* start = url;
  if (const char* http = std::strstr(url, "http://")) {
    *scheme = 1;
    start = http + 7;
  } else if (const char* https = std::strstr(url, "https://")) {
    *scheme = 2;
    start = https + 8;
  }
  const char* slash = std::strchr(start, '/');
  const size_t authorityLength =
      slash != nullptr ? static_cast<size_t>(slash - start) : std::strlen(start);
  if (slash != nullptr) *path = strdup(slash);
  // User information, up to the last '@', is no part of the host: no
  // request sends it.
  const UrlAuthority authority = SplitAuthority(std::string_view(start, authorityLength));
  *host = strndup(authority.host.data(), authority.host.size());
  if (*host == nullptr) return;
  *port = authority.hasPort ? ReadPort(authority.port.data()) : *scheme == 2 ? 443 : 80;
}
