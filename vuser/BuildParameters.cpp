// The evaluation of a page's request parameters into the request's query
// string or body: urlencoded pairs, a multipart/form-data body, or the raw
// body of a content template.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "foundation/FileWrappers.h"
#include "patterns/CRegex.h"
#include "testlang/CPage.h"
#include "testlang/ParamNode.h"
#include "vuser/CSession.h"

namespace {

// Room for the whole match and nine groups.
constexpr int32_t kMatchPairs = 10;
// Files are read in pieces of this size.
constexpr int32_t kFilePiece = 8192;
// The multipart boundary: 29 dashes and 16 hexadecimal digits.
constexpr size_t kBoundarySize = 46;

void Append(char** buffer, const char* bytes, size_t length) {
  // Values longer than a DynBuf can hold are refused there (bad_alloc).
  DynBufAppend(buffer, bytes, static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length));
}

void AppendStr(char** buffer, const char* text) {
  if (text != nullptr) Append(buffer, text, std::strlen(text));
}

void AppendStr(char** buffer, const std::string& text) { Append(buffer, text.data(), text.size()); }

void AppendInt(char** buffer, int32_t value) {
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
    if (p[0] == '$' && p[1] >= '0' && p[1] <= '9') {
      int32_t group = p[1] - '0';
      if (group < count && matches[group].start >= 0 && matches[group].end >= matches[group].start) {
        out.append(text + matches[group].start,
                   static_cast<size_t>(matches[group].end - matches[group].start));
      }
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
  for (int32_t i = 0; i < kMatchPairs; ++i) matches[i] = RegexMatch{-1, -1};
  *count = kMatchPairs;
  return regex->Match(text, matches, count) != 0;
}

bool HasRawContent(const ParamNode* param) {
  for (; param != nullptr; param = param->nextParam) {
    if (param->name != nullptr && strcasecmp(param->name, "pcontent") == 0) return true;
  }
  return false;
}

void SetVariable(CStringHashTable& variables, const char* name, const char* value) {
  if (name == nullptr) return;
  char* copy = strdup(value != nullptr ? value : "");
  if (copy == nullptr) return;
  char** slot = variables.FindOrAdd(name);
  std::free(*slot);
  *slot = copy;
}

// The user's counter with this number, or NULL when there is none.
int32_t* Counter(int32_t* counters, int32_t count, int32_t number) {
  if (counters == nullptr || number < 0 || number >= count) return nullptr;
  return &counters[number];
}

// The length of every user's counter array in the current run.
int32_t CounterCount(const CTestSet* set) { return set != nullptr ? set->runSeqCounterCount : 0; }

// Adds 1 to a counter, wrapping in 32 bits.
void Step(int32_t* counter) {
  *counter = static_cast<int32_t>(static_cast<uint32_t>(*counter) + 1u);
}

}  // namespace

void CSession::AppendFile(const char* path) {
  platform::FileHandle file = OpenFile(path != nullptr ? path : "", platform::kFileRead);
  if (file == platform::kInvalidFile) {
    LogPrintf("ERROR: Unable to open file %s\n", path != nullptr ? path : "");
    return;
  }
  char piece[kFilePiece];
  for (;;) {
    int32_t got = ReadFromFile(piece, kFilePiece, file);
    if (got <= 0) break;
    DynBufAppend(&body, piece, got);
  }
  platform::CloseFile(file);
}

void CSession::AppendPiece(ParamNode* piece, const char* lastPageText, bool multipart) {
  switch (piece->kind) {
    case kParamNRand: {
      AppendStr(&body, NRandPrefix(piece));
      char number[12];
      AppendStr(&body, RandomNumber(number, NRandMin(piece), NRandMax(piece)));
      break;
    }
    case kParamARand: {
      std::string text;
      RandomString(text, ARandMin(piece), ARandMax(piece));
      AppendStr(&body, text);
      break;
    }
    case kParamLRand:
      AppendStr(&body, RandomListItem(LRandCount(piece), LRandItems(piece)));
      break;
    case kParamLiteral:
      AppendStr(&body, LiteralText(piece));
      break;
    case kParamSeq: {
      AppendStr(&body, SeqPrefix(piece));
      int32_t* counter = Counter(seqCounters, CounterCount(testSet), SeqCounter(piece));
      if (counter == nullptr) break;
      int32_t width = SeqWidth(piece) > 0 ? SeqWidth(piece) : 0;
      int size = std::snprintf(nullptr, 0, "%0*d", width, *counter);
      std::string digits(static_cast<size_t>(size) + 1, '\0');
      std::snprintf(digits.data(), digits.size(), "%0*d", width, *counter);
      Append(&body, digits.data(), static_cast<size_t>(size));
      Step(counter);
      break;
    }
    case kParamUrlParam: {
      std::string value = PickUrlParam(lastPageText, PickName(piece));
      AppendStr(&body, value);
      SetVariable(variables, PickName(piece), value.c_str());
      break;
    }
    case kParamHidden: {
      char* value = PickHiddenField(lastPageText, PickName(piece), multipart ? 0 : 1);
      AppendStr(&body, value);
      SetVariable(variables, PickName(piece), value);
      std::free(value);
      break;
    }
    case kParamRegExp: {
      RegexMatch matches[kMatchPairs];
      int32_t count = 0;
      if (MatchText(RegExpRegex(piece), lastPageText, matches, &count)) {
        AppendStr(&body, ExpandTemplate(RegExpTemplate(piece), lastPageText, matches, count));
      }
      break;
    }
    case kParamFile:
      AppendFile(FilePath(piece));
      break;
    case kParamVar: {
      auto* node = variables.Find(VarName(piece) != nullptr ? VarName(piece) : "");
      if (node != nullptr && node->value != nullptr) {
        AppendStr(&body, node->value);
      } else {
        AppendStr(&body, VarDefault(piece));
      }
      break;
    }
    case kParamClid:
      AppendStr(&body, ClidPrefix(piece));
      AppendInt(&body, index);
      AppendStr(&body, ClidSuffix(piece));
      break;
    case kParamList: {
      int32_t count = ListCount(piece);
      char* const* items = ListItems(piece);
      if (count <= 0 || items == nullptr) break;
      if (ListMode(piece) == 0) {
        int32_t* counter = Counter(seqCounters, CounterCount(testSet), ListCounter(piece));
        if (counter == nullptr) break;
        AppendStr(&body, items[static_cast<uint32_t>(*counter) % static_cast<uint32_t>(count)]);
        Step(counter);
      } else {
        AppendStr(&body, items[static_cast<uint32_t>(index) % static_cast<uint32_t>(count)]);
      }
      break;
    }
    default:  // rxname: its value is the parameter it names
      break;
  }
}

void CSession::AppendParamValue(CPage* page, ParamNode* param, const char* name,
                                const char* lastPageText, bool multipart) {
  const bool raw = name == nullptr;
  const bool isFile = param->kind == kParamFile;
  if (!raw) {
    if (!multipart) {
      if (DynBufLength(body) > 0) AppendStr(&body, "&");
      AppendStr(&body, name);
      AppendStr(&body, "=");
    } else {
      AppendStr(&body, "--");
      AppendStr(&body, page->boundary);
      AppendStr(&body, "\r\nContent-Disposition: form-data; name=\"");
      AppendStr(&body, name);
      AppendStr(&body, "\"");
      if (isFile) {
        AppendStr(&body, "; filename=\"");
        AppendStr(&body, FilePath(param));
        AppendStr(&body, "\"\r\nContent-Type: ");
        AppendStr(&body, FileType(param) != nullptr ? FileType(param) : "application/octet-stream");
      }
      AppendStr(&body, "\r\n\r\n");
    }
  }
  const char* overrideText = nullptr;
  if (page->overrides != nullptr && param->name != nullptr) {
    if (auto* node = page->overrides->Find(param->name)) {
      overrideText = node->value != nullptr ? node->value : "";
    }
  }
  if (overrideText != nullptr) {
    AppendStr(&body, overrideText);
  } else {
    for (ParamNode* piece = param; piece != nullptr; piece = piece->nextPiece) {
      AppendPiece(piece, lastPageText, multipart);
    }
  }
  if (!raw && multipart) AppendStr(&body, "\r\n");
}

void CSession::BuildParameters(CPage* page, const char* lastPageText) {
  DynBufClear(body);
  if (page == nullptr) return;
  const bool multipart = page->multipart != 0;
  if (multipart) {
    if (page->boundary == nullptr) page->boundary = static_cast<char*>(std::malloc(kBoundarySize));
    int32_t draws[4];
    for (int32_t& draw : draws) draw = Random(65535);
    std::snprintf(page->boundary, kBoundarySize, "-----------------------------%04x%04x%04x%04x",
                  draws[3], draws[2], draws[1], draws[0]);
  }
  ParamNode* lists[2] = {page->params != nullptr ? page->params->head : nullptr, page->localParams};
  const bool raw = HasRawContent(lists[0]) || HasRawContent(lists[1]);
  for (ParamNode* list : lists) {
    for (ParamNode* param = list; param != nullptr; param = param->nextParam) {
      if (raw && (param->name == nullptr || strcasecmp(param->name, "pcontent") != 0)) continue;
      ParamNode* working = param;
      std::string name = param->name != nullptr ? param->name : "";
      if (param->kind == kParamRxname) {
        RegexMatch matches[kMatchPairs];
        int32_t count = 0;
        if (MatchText(RxnameRegex(param), lastPageText, matches, &count) &&
            RxnameValue(param) != nullptr) {
          name = ExpandTemplate(RxnameTemplate(param), lastPageText, matches, count);
          working = RxnameValue(param);
        }
      }
      AppendParamValue(page, working, raw ? nullptr : name.c_str(), lastPageText, multipart);
    }
  }
  if (multipart && !raw) {
    AppendStr(&body, "--");
    AppendStr(&body, page->boundary);
    AppendStr(&body, "--\r\n");
  }
}
