// The user's cookie list and the header walk of a response.
//
// Cookies live per virtual user for the whole run, without domain, path or
// expiry scoping: every stored cookie goes to every server the user talks
// to. Values are kept as received (quotes included), without their leading
// blanks. A deleted cookie keeps its node and its place in the list, so a
// later Set-Cookie of the same name revives it where it was.
#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

#include "foundation/CharClass.h"
#include "foundation/DynBuf.h"
#include "vuser/HeaderIndex.h"
#include "vuser/CSession.h"

namespace {

// A text span of the response; never NUL-terminated in place.
struct Span {
  const char* data = nullptr;
  size_t length = 0;

  bool Is(const char* word) const {
    return length == std::strlen(word) && strncasecmp(data, word, length) == 0;
  }
  bool BeginsWith(const char* prefix) const {
    const size_t n = std::strlen(prefix);
    return length >= n && strncasecmp(data, prefix, n) == 0;
  }
  Span From(size_t offset) const { return Span{data + offset, length - offset}; }
  Span SkipBlanks() const {
    size_t i = 0;
    while (i < length && IsSpaceOrTab(data[i])) ++i;
    return From(i);
  }
};

std::string_view View(const Span& text) { return std::string_view(text.data, text.length); }

// A max-age that deletes: its first digit is "0" and no digit follows it.
bool IsZeroAge(const Span& value) {
  for (size_t i = 0; i < value.length; ++i) {
    if (!IsAsciiDigit(value.data[i])) continue;
    return value.data[i] == '0' && (i + 1 == value.length || !IsAsciiDigit(value.data[i + 1]));
  }
  return false;
}

// The attributes a server attaches to a cookie; they are not cookies.
bool IsSkippedAttribute(const Span& name) {
  static const char* const kNames[] = {"expires", "path",    "domain",
                                       "version", "discard", "comment"};
  for (const char* word : kNames) {
    if (name.Is(word)) return true;
  }
  return false;
}

// The attributes of one Set-Cookie line (the text after its ':').
// lastCookie carries the name of the latest cookie across the lines of one
// response, for a max-age that deletes it.
void ReadSetCookie(CCookieList& list, const Span& attributes, std::string* lastCookie,
                   bool* named) {
  size_t pos = 0;
  while (pos < attributes.length) {
    while (pos < attributes.length && IsSpaceOrTab(attributes.data[pos])) ++pos;
    const char* start = attributes.data + pos;
    const void* semicolon = std::memchr(start, ';', attributes.length - pos);
    const size_t length = semicolon != nullptr
                              ? static_cast<size_t>(static_cast<const char*>(semicolon) - start)
                              : attributes.length - pos;
    pos += length + 1;
    const Span attribute{start, length};
    const void* equals = std::memchr(attribute.data, '=', attribute.length);
    if (equals == nullptr) continue;
    const size_t nameLength = static_cast<size_t>(static_cast<const char*>(equals) - start);
    const Span name{start, nameLength};
    const Span value = attribute.From(nameLength + 1).SkipBlanks();
    if (name.Is("max-age")) {
      if (*named && IsZeroAge(value)) list.Delete(*lastCookie);
      continue;
    }
    if (IsSkippedAttribute(name)) continue;
    list.Store(View(name), View(value));
    lastCookie->assign(name.data, name.length);
    *named = true;
  }
}

// The next line of text at *pos, without its line end (a line feed or a
// CR LF pair); *pos moves past the line end. False at the end of the text.
bool NextLine(const char* text, size_t* pos, Span* line) {
  const char* start = text + *pos;
  if (*start == '\0') return false;
  size_t n = 0;
  while (start[n] != '\0' && start[n] != '\n') ++n;
  *pos += n + (start[n] == '\n' ? 1 : 0);
  if (start[n] == '\n' && n > 0 && start[n - 1] == '\r') --n;
  *line = Span{start, n};
  return true;
}

// Notes the header block of a text in index the way the exchange notes a
// response while it reads it, line by line up to the empty line that ends
// the block. A 100 Continue block stands before the final one: the second
// empty line ends the walk then. The walk ends at the text's first NUL byte.
void IndexText(const char* text, int32_t status, HeaderIndex& index) {
  int emptyLinesLeft = status == 100 ? 2 : 1;
  size_t pos = 0;
  Span line;
  while (NextLine(text, &pos, &line)) {
    if (line.length == 0) {
      if (--emptyLinesLeft == 0) break;
      continue;
    }
    size_t value = 0;
    index.NoteLine(line.data, static_cast<int32_t>(line.data - text),
                   static_cast<int32_t>(line.length), &value);
  }
  index.NoteBodyStart(static_cast<int32_t>(pos));
}

Span SpanOf(const char* text, const HeaderSpan& span) {
  return Span{text + span.offset, static_cast<size_t>(span.length)};
}

}  // namespace

const char* CSession::ParseResponseHeaders(const char* text, int32_t status,
                                           const char** location, int32_t* locationLength) {
  // The response that the exchange has just read: its header lines were
  // noted while they came in. Any other text is noted here the same way.
  const HeaderIndex* index = &headerIndex;
  HeaderIndex walked;
  if (text != response || status == 100 ||
      !headerIndex.Describes(response, DynBufLength(response))) {
    IndexText(text, status, walked);
    index = &walked;
  }
  *location = nullptr;
  *locationLength = 0;
  if (index->HasLocation()) {
    *location = text + index->Location().offset;
    *locationLength = index->Location().length;
  }
  std::string lastCookie;
  bool named = false;
  for (const HeaderSpan& line : index->SetCookies()) {
    ReadSetCookie(cookies, SpanOf(text, line), &lastCookie, &named);
  }
  return text + index->BodyOffset();
}

void CSession::AppendCookieHeader() {
  bool first = true;
  for (const CookieNode* node = cookies.First(); node != nullptr; node = node->next) {
    if (!node->value) continue;
    DynBufAppendStr(&request, first ? "Cookie: " : ";");
    DynBufAppend(&request, node->name.data(), static_cast<int32_t>(node->name.size()));
    DynBufAppendStr(&request, "=");
    DynBufAppend(&request, node->value->data(), static_cast<int32_t>(node->value->size()));
    first = false;
  }
  if (!first) DynBufAppendStr(&request, "\r\n");
}
