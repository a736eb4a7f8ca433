// The user's cookie list and the header walk of a response.
//
// Cookies live per virtual user for the whole run, without domain, path or
// expiry scoping: every stored cookie goes to every server the user talks
// to. Values are kept as received (quotes included), without their leading
// blanks. A deleted cookie keeps its node and its place in the list, so a
// later Set-Cookie of the same name revives it where it was.
//
// The attributes that follow a cookie in a response (on its line, or on
// later Set-Cookie lines of the same response until the next cookie) are
// weighed together once the cookie's attributes end: a Max-Age of 0 or
// less, or else an Expires date that is not in the future, deletes it (a
// Max-Age that reads as a number wins over any Expires); Secure keeps it
// off requests that do not go over TLS.
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "foundation/CharClass.h"
#include "foundation/DynBuf.h"
#include "vuser/CookieDate.h"
#include "vuser/HeaderIndex.h"
#include "vuser/CSession.h"

namespace {

// A text span of the response; never NUL-terminated in place.
struct Span {
  const char* data = nullptr;
  size_t length = 0;

  std::string_view View() const { return std::string_view(data, length); }
  bool Is(const char* word) const { return EqualsNoCase(View(), word); }
  Span From(size_t offset) const { return Span{data + offset, length - offset}; }
  Span SkipBlanks() const {
    size_t i = 0;
    while (i < length && IsSpaceOrTab(data[i])) ++i;
    return From(i);
  }
  Span TrimEndBlanks() const {
    size_t n = length;
    while (n > 0 && IsSpaceOrTab(data[n - 1])) --n;
    return Span{data, n};
  }
};

// What a Max-Age value says: a number of seconds, an optional "-" and
// digits with nothing after them but blanks. Any other text is ignored.
enum class MaxAge { kNone, kKeeps, kDeletes };

MaxAge ReadMaxAge(const Span& value) {
  const Span number = value.TrimEndBlanks();
  size_t i = number.length > 0 && number.data[0] == '-' ? 1 : 0;
  const bool negative = i == 1;
  if (i == number.length) return MaxAge::kNone;
  bool zero = true;
  for (; i < number.length; ++i) {
    if (!IsAsciiDigit(number.data[i])) return MaxAge::kNone;
    if (number.data[i] != '0') zero = false;
  }
  return negative || zero ? MaxAge::kDeletes : MaxAge::kKeeps;
}

// The attributes a server attaches to a cookie that change nothing here
// (Max-Age and Expires are read on their own); they are not cookies.
bool IsSkippedAttribute(const Span& name) {
  static const char* const kNames[] = {"path",    "domain",   "version", "discard",
                                       "comment", "samesite", "priority"};
  for (const char* word : kNames) {
    if (name.Is(word)) return true;
  }
  return false;
}

// The latest cookie named in a response, and what its attributes have said
// so far.
class PendingCookie {
 public:
  explicit PendingCookie(CCookieList& list) : list_(list) {}

  // A cookie of the response: the one before it is settled first.
  void Name(const Span& name, const Span& value) {
    Settle();
    list_.Store(name.View(), value.View());
    name_.assign(name.data, name.length);
    named_ = true;
  }
  // The attributes; before any cookie of the response they count for none.
  void MaxAgeIs(const Span& value) {
    const MaxAge age = ReadMaxAge(value);
    if (named_ && age != MaxAge::kNone) maxAge_ = age;
  }
  void ExpiresIs(const Span& value) {
    int64_t when = 0;
    if (!named_ || !ParseCookieDate(value.View(), &when)) return;
    if (now_ == 0) now_ = static_cast<int64_t>(std::time(nullptr));
    expired_ = when <= now_;
  }
  void MarkSecure() { secure_ = named_; }

  // Applies what the attributes said to the cookie they follow: at the next
  // cookie, and at the end of the response.
  void Settle() {
    if (!named_) return;
    if (secure_) list_.MarkSecure(name_);
    const bool deletes = maxAge_ == MaxAge::kNone ? expired_ : maxAge_ == MaxAge::kDeletes;
    if (deletes) list_.Delete(name_);
    maxAge_ = MaxAge::kNone;
    expired_ = false;
    secure_ = false;
  }

 private:
  CCookieList& list_;
  std::string name_;
  bool named_ = false;
  MaxAge maxAge_ = MaxAge::kNone;
  bool expired_ = false;
  bool secure_ = false;
  int64_t now_ = 0;  // the wall clock, read at the first Expires
};

// The attributes of one Set-Cookie line (the text after its ':').
void ReadSetCookie(PendingCookie& pending, const Span& attributes) {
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
    if (equals == nullptr) {
      // A flag without a value is no cookie; Secure is the one that counts.
      if (attribute.TrimEndBlanks().Is("secure")) pending.MarkSecure();
      continue;
    }
    const size_t nameLength = static_cast<size_t>(static_cast<const char*>(equals) - start);
    const Span name{start, nameLength};
    const Span value = attribute.From(nameLength + 1).SkipBlanks();
    if (name.Is("max-age")) {
      pending.MaxAgeIs(value);
    } else if (name.Is("expires")) {
      pending.ExpiresIs(value);
    } else if (!IsSkippedAttribute(name)) {
      pending.Name(name, value);
    }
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
// the block. The walk ends at the text's first NUL byte.
void IndexText(const char* text, HeaderIndex& index) {
  size_t pos = 0;
  Span line;
  while (NextLine(text, &pos, &line)) {
    if (line.length == 0) break;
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

const char* CSession::ParseResponseHeaders(const char* text, const char** location,
                                           int32_t* locationLength) {
  // The response that the exchange has just read: its header lines were
  // noted while they came in. Any other text is noted here the same way.
  const HeaderIndex* index = &headerIndex;
  HeaderIndex walked;
  if (text != response || !headerIndex.Describes(response, DynBufLength(response))) {
    IndexText(text, walked);
    index = &walked;
  }
  *location = nullptr;
  *locationLength = 0;
  if (index->HasLocation()) {
    *location = text + index->Location().offset;
    *locationLength = index->Location().length;
  }
  PendingCookie pending(cookies);
  for (const HeaderSpan& line : index->SetCookies()) ReadSetCookie(pending, SpanOf(text, line));
  pending.Settle();
  return text + index->BodyOffset();
}

void CSession::AppendCookieHeader(bool overTls) {
  bool first = true;
  for (const CookieNode* node = cookies.First(); node != nullptr; node = node->next) {
    if (!node->value || (node->secure && !overTls)) continue;
    DynBufAppendStr(&request, first ? "Cookie: " : ";");
    DynBufAppend(&request, node->name.data(), static_cast<int32_t>(node->name.size()));
    DynBufAppendStr(&request, "=");
    DynBufAppend(&request, node->value->data(), static_cast<int32_t>(node->value->size()));
    first = false;
  }
  if (!first) DynBufAppendStr(&request, "\r\n");
}
