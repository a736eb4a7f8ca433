// The evaluation of a page's request parameters into the request's query
// string or body: urlencoded pairs, a multipart/form-data body, or the raw
// body of a content template.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "foundation/FileWrappers.h"
#include "foundation/PrintableText.h"
#include "patterns/CRegex.h"
#include "testlang/CPage.h"
#include "testlang/ParamNode.h"
#include "vuser/CSession.h"
#include "vuser/FailureNotice.h"

namespace {

// Room for the whole match and nine groups.
constexpr int32_t kMatchPairs = 10;
// Files are read in pieces of this size.
constexpr int32_t kFilePiece = 8192;
// The multipart boundary: 29 dashes and 16 hexadecimal digits.
constexpr size_t kBoundarySize = 46;

// The helpers below write through here, and DynBufAppend takes an int32_t length, so a size_t
// length above INT32_MAX is passed as INT32_MAX instead of being narrowed to a negative count.
void Append(char** buffer, const char* bytes, size_t length) {
  // Values longer than a DynBuf can hold are refused there (bad_alloc).
  DynBufAppend(buffer, bytes, static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length));
}

// A null text appends nothing, so callers can pass optional fields without checking them.
void AppendStr(char** buffer, const char* text) {
  if (text != nullptr) Append(buffer, text, std::strlen(text));
}

void AppendStr(char** buffer, const std::string& text) { Append(buffer, text.data(), text.size()); }

void AppendInt(char** buffer, int32_t value) {
  // Twelve bytes hold the longest value, "-2147483648" (eleven characters), plus the terminating
  // NUL.
  char digits[12];
  std::snprintf(digits, sizeof digits, "%d", value);
  AppendStr(buffer, digits);
}

// Expands a template: "$" and a digit d become the text of group d (nothing
// for a group that did not take part or does not exist); everything else,
// a "$" before anything but a digit included, is copied.
std::string ExpandTemplate(const char* tmpl, const char* text, const RegexMatch* matches,
                           int32_t count) {
  std::string out;
  if (tmpl == nullptr) return out;
  for (const char* p = tmpl; *p != '\0'; ++p) {
    // A "$" at the very end of the template fails the digit test and is copied. For example, with
    // text "user=42" and group 1 spanning offsets 5 to 7, the template "id=$1" gives "id=42",
    // while "$x" stays "$x".
    if (p[0] == '$' && p[1] >= '0' && p[1] <= '9') {
      int32_t group = p[1] - '0';
      // MatchText preset every entry to -1, so an entry Match did not fill, or a group that did
      // not take part, fails these tests and contributes nothing.
      if (group < count && matches[group].start >= 0 && matches[group].end >= matches[group].start) {
        out.append(text + matches[group].start,
                   static_cast<size_t>(matches[group].end - matches[group].start));
      }
      // Skips the digit so it is not copied after the group text.
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

// Matches the expression against text; the filled entries in count.
bool MatchText(const CRegex* regex, const char* text, RegexMatch* matches, int32_t* count) {
  if (regex == nullptr || text == nullptr) return false;
  // Unfilled entries must read as absent for ExpandTemplate. The count is set to the capacity
  // before the call and holds the filled entries afterwards.
  for (int32_t i = 0; i < kMatchPairs; ++i) matches[i] = RegexMatch{-1, -1};
  *count = kMatchPairs;
  return regex->Match(text, matches, count) != 0;
}

// What a notice of an extraction says its variable is left as.
constexpr const char* kVariableEmpty = "its variable is empty";

// A parameter's pattern as a notice quotes it.
std::string PatternOf(const CRegex* regex) {
  return regex != nullptr ? PrintableText(regex->source) : std::string();
}

bool IsRawContent(const ParamNode* param) {
  // The comparison ignores case, so "PContent" also marks raw content.
  return strcasecmp(param->name.c_str(), "pcontent") == 0;
}

bool HasRawContent(const ParamNode* param) {
  for (; param != nullptr; param = param->nextParam.get()) {
    if (IsRawContent(param)) return true;
  }
  return false;
}

void SetVariable(CStringHashTable& variables, const char* name, const char* value) {
  if (name == nullptr) return;
  // The copy is made before the table is touched. A null value is stored as "". If strdup fails,
  // the variable keeps its old value.
  char* copy = strdup(value != nullptr ? value : "");
  if (copy == nullptr) return;
  char** slot = variables.FindOrAdd(name);
  // The table owns its strings, so the previous value is freed only once the new copy exists.
  std::free(*slot);
  *slot = copy;
}

// The user's counter with this number, or NULL when there is none.
int32_t* Counter(std::span<int32_t> counters, int32_t number) {
  // A negative or out-of-range counter number gives null. Callers then append nothing for the
  // counter, and no counter advances.
  if (number < 0 || static_cast<size_t>(number) >= counters.size()) return nullptr;
  return &counters[static_cast<size_t>(number)];
}

// The number of items of an LRand or list piece.
int32_t ItemCount(const std::vector<std::string>& items) {
  return static_cast<int32_t>(items.size() > INT32_MAX ? INT32_MAX : items.size());
}

// Adds 1 to a counter, wrapping in 32 bits.
void Step(int32_t* counter) {
  *counter = static_cast<int32_t>(static_cast<uint32_t>(*counter) + 1u);
}

}  // namespace

void CSession::AppendFile(const char* path) {
  // A null path is opened as "". A failed open logs an error and adds nothing to the body.
  platform::FileHandle file = OpenFile(path != nullptr ? path : "", platform::kFileRead);
  if (file == platform::kInvalidFile) {
    LogPrintf("ERROR: Unable to open file %s\n", path != nullptr ? path : "");
    return;
  }
  char piece[kFilePiece];
  for (;;) {
    int32_t got = ReadFromFile(piece, kFilePiece, file);
    // Reading stops at end of file or on a read error. Either way, what was already read stays
    // appended unchanged.
    if (got <= 0) break;
    DynBufAppend(&body, piece, got);
  }
  platform::CloseFile(file);
}

void CSession::AppendPiece(ParamNode* piece, const std::string& paramName,
                           const char* lastPageText, bool multipart) {
  // Each kind of piece writes its own text into the body. Some kinds also advance a counter, set a
  // variable or emit a notice.
  std::visit(
      ParamVisitor{
          [&](const NRandWords& w) {
            AppendStr(&body, w.prefix);
            char number[12];
            AppendStr(&body, RandomNumber(number, w.min, w.max));
          },
          [&](const ARandWords& w) {
            std::string text;
            RandomString(text, w.minLength, w.maxLength);
            AppendStr(&body, text);
          },
          [&](const LRandWords& w) {
            AppendStr(&body, RandomListItem(ItemCount(w.items), w.items.data()));
          },
          [&](const LiteralWords& w) { AppendStr(&body, w.text); },
          [&](const SeqWords& w) {
            AppendStr(&body, w.prefix);
            // The prefix is already written even when the counter does not exist.
            int32_t* counter = Counter(seqCounters, w.counter);
            if (counter == nullptr) return;
            int32_t width = w.width > 0 ? w.width : 0;
            // The length is measured first, then the digits are formatted. For example, width 4
            // and counter 7 give "0007", and Step makes the next request send "0008". Room for the
            // NUL is allocated, but only size bytes are appended.
            int size = std::snprintf(nullptr, 0, "%0*d", width, *counter);
            std::string digits(static_cast<size_t>(size) + 1, '\0');
            std::snprintf(digits.data(), digits.size(), "%0*d", width, *counter);
            Append(&body, digits.data(), static_cast<size_t>(size));
            Step(counter);
          },
          [&](const UrlParamWords& w) {
            bool found = false;
            // The value is appended and stored as a variable even when nothing was found, so later
            // pieces see an empty variable rather than a stale one.
            std::string value = PickUrlParam(lastPageText, w.field.c_str(), &found);
            AppendStr(&body, value);
            SetVariable(variables, w.field.c_str(), value.c_str());
            if (!found) NoticeFoundNothing(*this, w.field, "$UrlParam", kVariableEmpty);
          },
          [&](const HiddenWords& w) {
            // The returned string is owned here and freed below. A null result appends nothing,
            // stores "" and emits a notice.
            char* value = PickHiddenField(lastPageText, w.field.c_str(), multipart ? 0 : 1);
            AppendStr(&body, value);
            SetVariable(variables, w.field.c_str(), value);
            if (value == nullptr) NoticeFoundNothing(*this, w.field, "$Hidden", kVariableEmpty);
            std::free(value);
          },
          [&](const RegExpWords& w) {
            RegexMatch matches[kMatchPairs];
            int32_t count = 0;
            // Without a match, nothing is appended, and the notice quotes the parameter's name and
            // pattern.
            if (MatchText(w.regex.get(), lastPageText, matches, &count)) {
              AppendStr(&body, ExpandTemplate(w.tmpl.c_str(), lastPageText, matches, count));
            } else {
              NoticeFoundNothing(*this, paramName, "$RegExp " + PatternOf(w.regex.get()),
                                 "its value is empty");
            }
          },
          [&](const FileWords& w) { AppendFile(w.path.c_str()); },
          [&](const RxnameWords&) {},  // its value is the parameter it names
          [&](const VarWords& w) {
            // The variable's value is preferred, then the default. With neither, the piece appends
            // nothing.
            auto* node = variables.Find(w.name.c_str());
            if (node != nullptr && node->value != nullptr) {
              AppendStr(&body, node->value);
            } else if (w.defaultText.has_value()) {
              AppendStr(&body, *w.defaultText);
            }
          },
          [&](const ClidWords& w) {
            AppendStr(&body, w.prefix);
            AppendInt(&body, index);
            AppendStr(&body, w.suffix);
          },
          [&](const ListWords& w) {
            // In mode 0, the shared counter cycles through the items. For example, with three
            // items and counter 4, items[1] is sent and the counter becomes 5. The unsigned cast
            // keeps a wrapped negative counter inside the list.
            const uint32_t count = static_cast<uint32_t>(ItemCount(w.items));
            if (count == 0) return;
            if (w.mode == 0) {
              int32_t* counter = Counter(seqCounters, w.counter);
              if (counter == nullptr) return;
              AppendStr(&body, w.items[static_cast<uint32_t>(*counter) % count]);
              Step(counter);
            } else {
              AppendStr(&body, w.items[static_cast<uint32_t>(index) % count]);
            }
          },
      },
      piece->words);
}

// A null name means raw content: only the value is written, with no pair or part framing.
void CSession::AppendParamValue(CPage* page, ParamNode* param, const char* name,
                                const char* lastPageText, bool multipart) {
  const bool raw = name == nullptr;
  const auto* file = std::get_if<FileWords>(&param->words);
  if (!raw) {
    if (!multipart) {
      // The "&" goes only between pairs, so the first pair of an empty body has none.
      if (DynBufLength(body) > 0) AppendStr(&body, "&");
      AppendStr(&body, name);
      AppendStr(&body, "=");
    } else {
      AppendStr(&body, "--");
      AppendStr(&body, page->boundary);
      AppendStr(&body, "\r\nContent-Disposition: form-data; name=\"");
      AppendStr(&body, name);
      AppendStr(&body, "\"");
      // Only a parameter whose own words are a file gets a filename and a Content-Type. The type
      // defaults to application/octet-stream.
      if (file != nullptr) {
        AppendStr(&body, "; filename=\"");
        AppendStr(&body, file->path);
        AppendStr(&body, "\"\r\nContent-Type: ");
        AppendStr(&body, file->type.has_value() ? file->type->c_str() : "application/octet-stream");
      }
      AppendStr(&body, "\r\n\r\n");
    }
  }
  const char* overrideText = nullptr;
  // An override found by the parameter's name replaces all of its pieces. An override with a null
  // value still overrides, as empty text.
  if (page->overrides != nullptr) {
    if (auto* node = page->overrides->Find(param->name.c_str())) {
      overrideText = node->value != nullptr ? node->value : "";
    }
  }
  if (overrideText != nullptr) {
    AppendStr(&body, overrideText);
  } else {
    // Every piece chained through nextPiece is written in order, and each is reported under the
    // parameter's name.
    for (ParamNode* piece = param; piece != nullptr; piece = piece->nextPiece.get()) {
      AppendPiece(piece, param->name, lastPageText, multipart);
    }
  }
  // Each part ends with CRLF before the next delimiter or the closing one.
  if (!raw && multipart) AppendStr(&body, "\r\n");
}

void CSession::BuildParameters(CPage* page, const char* lastPageText) {
  // The body is cleared first, so a null page leaves it empty.
  DynBufClear(body);
  if (page == nullptr) return;
  const bool multipart = page->multipart != 0;
  if (multipart) {
    // The buffer is allocated once and reused, but a new boundary is drawn on every call. 29
    // dashes and 16 digits use 45 of the 46 bytes, and the NUL takes the last.
    if (page->boundary == nullptr) page->boundary = static_cast<char*>(std::malloc(kBoundarySize));
    int32_t draws[4];
    for (int32_t& draw : draws) draw = Random(65535);
    std::snprintf(page->boundary, kBoundarySize, "-----------------------------%04x%04x%04x%04x",
                  draws[3], draws[2], draws[1], draws[0]);
  }
  // Shared parameters are written before the page's own, in list order.
  ParamNode* lists[2] = {page->params != nullptr ? page->params->head.get() : nullptr,
                         page->localParams.get()};
  // If either list contains pcontent, only pcontent parameters are sent, without names, and the
  // multipart closing delimiter is skipped.
  const bool raw = HasRawContent(lists[0]) || HasRawContent(lists[1]);
  for (ParamNode* list : lists) {
    for (ParamNode* param = list; param != nullptr; param = param->nextParam.get()) {
      if (raw && !IsRawContent(param)) continue;
      ParamNode* working = param;
      const std::string* name = &param->name;
      std::string madeName;  // the name an rxname makes for this request only
      // On a match with a value node, the name comes from the template and the value from that
      // node. Otherwise the rxname parameter itself is sent, and its piece appends nothing.
      if (const auto* rxname = std::get_if<RxnameWords>(&param->words)) {
        RegexMatch matches[kMatchPairs];
        int32_t count = 0;
        if (MatchText(rxname->regex.get(), lastPageText, matches, &count) &&
            rxname->value != nullptr) {
          madeName = ExpandTemplate(rxname->nameTemplate.c_str(), lastPageText, matches, count);
          name = &madeName;
          working = rxname->value.get();
        } else {
          NoticeFoundNothing(*this, param->name, "$rxname " + PatternOf(rxname->regex.get()),
                             "it is sent under its own name with an empty value");
        }
      }
      AppendParamValue(page, working, raw ? nullptr : name->c_str(), lastPageText, multipart);
    }
  }
  // The closing delimiter is "--", the boundary and "--".
  if (multipart && !raw) {
    AppendStr(&body, "--");
    AppendStr(&body, page->boundary);
    AppendStr(&body, "--\r\n");
  }
}
