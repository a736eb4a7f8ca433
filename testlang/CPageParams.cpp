// Request-parameter values: the parse of a value into a chain of pieces at
// load time and at run time, run-time parameters, and the split of a page's
// content template into "pcontent" parameters.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/Messages.h"
#include "foundation/DynBuf.h"
#include "foundation/TextReaders.h"
#include "patterns/CRegex.h"
#include "testlang/CPage.h"
#include "testlang/ParseHelpers.h"
#include "testlang/ParseWarnings.h"
#include "testlang/RegexCompile.h"

namespace {

constexpr int32_t kArgumentSize = 256;  // var, clid: at most 255 characters

// What every piece of one parameter needs.
struct PieceContext {
  CPage* page;
  const char* paramName;
  int32_t* counter;  // NULL at run time: no Seq or list
};

std::string Unescaped(const char* text, size_t n) {
  std::string s(text, n);
  UnescapeCommas(s.c_str(), s.data());
  s.resize(std::strlen(s.c_str()));
  return s;
}

// Reads a "(item,item,...)" list after its "(" with ReadArgumentAt.
std::vector<std::string> ReadItems(const char* text) {
  std::vector<std::string> items;
  std::string out(std::strlen(text) + 1, '\0');  // room for any one item
  int32_t position = 0;
  while (text[position] != '\0' && text[position] != ')') {
    position = ReadArgumentAt(text, position, out.data());
    items.emplace_back(out.c_str());
  }
  return items;
}

// The end of a slash pattern's body starting after its opening "/": the
// closing "/" or NULL when the text ends first. "\" takes the next byte.
const char* PatternBodyEnd(const char* p) {
  while (*p != '\0' && *p != '/') {
    p += (p[0] == '\\' && p[1] != '\0') ? 2 : 1;
  }
  return *p == '/' ? p : nullptr;
}

// The formatted scan "(%d,%d,%s)": the number of fields assigned; the word
// of the third goes to *word.
int ScanRandArgs(const char* rest, int32_t* lo, int32_t* hi, std::string* word) {
  const char* p = rest;
  if (*p != '(') return 0;
  ++p;
  if (!ScanInt(p, lo)) return 0;
  if (*p != ',') return 1;
  ++p;
  if (!ScanInt(p, hi)) return 1;
  if (*p != ',') return 2;
  ++p;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const char* start = p;
  while (*p != '\0' && !(*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  if (p == start) return 2;
  word->assign(start, p);
  return 3;
}

int ParseNRand(ParamNode* node, const char* piece, const char* rest) {
  std::string word;
  int32_t lo = 0, hi = 0;
  int fields = ScanRandArgs(rest, &lo, &hi, &word);
  if (fields < 2) {
    PrintMessage("Invalid usage of %s\n", piece);
    return 0;
  }
  if (fields == 3 && !word.empty() && word.back() == ')') word.pop_back();
  if (fields < 3) word.clear();
  node->words = NRandWords{lo, hi, std::move(word)};
  return 1;
}

int ParseARand(ParamNode* node, const char* rest) {
  std::string unused;
  int32_t lo = 0, hi = 0;
  if (ScanRandArgs(rest, &lo, &hi, &unused) < 2) {
    PrintMessage("Invalid usage of %s\n", rest);
    return 0;
  }
  node->words = ARandWords{lo, hi};
  return 1;
}

// "(" assumed: the byte after the keyword is passed over unseen.
const char* AfterAssumedParen(const char* rest) { return *rest != '\0' ? rest + 1 : rest; }

int ParseLRand(ParamNode* node, const char* rest) {
  node->words = LRandWords{ReadItems(AfterAssumedParen(rest))};
  return 1;
}

int ParseSeq(ParamNode* node, const char* rest, int32_t* counter) {
  if (counter == nullptr) {
    PrintMessage("Error: $seq parameter cannot be created in runtime!");
    return 0;
  }
  const char* args = AfterAssumedParen(rest);
  const char* comma = std::strchr(args, ',');
  std::string prefix;
  int32_t start = 0, step = 0, width = 0;
  if (comma != nullptr) {
    prefix.assign(args, comma);
    const char* from = comma + 1;
    const char* second = std::strchr(from, ',');
    const char* end = second != nullptr ? second : std::strchr(from, ')');
    if (end == nullptr) {
      PrintMessage("Invalid usage of $Seq\n");
      return 0;
    }
    std::string startText(from, end);
    start = LeadingInt(startText.c_str());
    width = static_cast<int32_t>(startText.size());
    if (second != nullptr) step = LeadingInt(second + 1);
  } else {
    const char* close = std::strchr(args, ')');
    prefix = close != nullptr ? std::string(args, close) : std::string(args);
  }
  std::string unescaped = Unescaped(prefix.data(), prefix.size());
  node->words = SeqWords{(*counter)++, start, step, width, std::move(unescaped)};
  return 1;
}

// UrlParam and Hidden: "(name)" right after the keyword, else the
// parameter's own name.
template <typename Words>
int ParseFieldName(ParamNode* node, const char* rest, const char* paramName) {
  std::string field;
  if (*rest == '(') {
    const char* close = std::strchr(rest + 1, ')');
    field = close != nullptr ? std::string(rest + 1, close) : std::string(rest + 1);
  } else if (paramName != nullptr) {
    field = paramName;
  }
  if constexpr (std::is_same_v<Words, UrlParamWords>) field = Unescaped(field.data(), field.size());
  node->words = Words{std::move(field)};
  return 1;
}

int ParseRegExp(ParamNode* node, const char* rest) {
  if (rest[0] != '(' || rest[1] != '/') {
    PrintMessage("Invalid regexp parameter usage");
    return 0;
  }
  const char* close = PatternBodyEnd(rest + 2);
  const char* comma = close != nullptr ? std::strchr(close + 1, ',') : nullptr;
  if (comma == nullptr) {
    PrintMessage("Invalid regexp parameter usage\n");
    return 0;
  }
  std::string pattern(rest + 1, comma);
  std::string why;
  std::unique_ptr<CRegex> regex = CompileTestRegex(pattern.c_str(), &why);
  if (regex == nullptr) {
    PrintMessage("Invalid regular expression for regexp parameter: %s (%s)", pattern.c_str(),
                 why.c_str());
    return 0;
  }
  std::string tmpl(comma + 1);
  if (!tmpl.empty()) tmpl.pop_back();  // the closing ")"
  node->words = RegExpWords{std::move(regex), std::move(tmpl)};
  return 1;
}

// At load time a file that cannot be opened is named at once: the request
// would send its part empty.
int ParseFile(ParamNode* node, const char* rest, CPage* page, bool loadTime) {
  page->multipart = 1;
  page->method = 1;
  std::string args(AfterAssumedParen(rest));
  size_t comma = args.find(',');
  std::string path = comma != std::string::npos ? args.substr(0, comma) : args;
  std::string type = comma != std::string::npos ? args.substr(comma + 1) : std::string();
  std::string& last = comma != std::string::npos ? type : path;
  if (!last.empty() && last.back() == ')') last.pop_back();
  FileWords words{Unescaped(path.data(), path.size()), std::nullopt};
  if (comma != std::string::npos) words.type = Unescaped(type.data(), type.size());
  if (loadTime) WarnIfUnreadableUpload(words.path.c_str());
  node->words = std::move(words);
  return 1;
}

// The head of an rxname piece: its expression and name template, and a new
// value parameter whose text is left in *valueText for the caller to parse.
// Nested rxname values are so read in a loop, never by recursion.
int ParseRxname(const PieceContext& ctx, ParamNode* node, char* rest, char** valueText) {
  if (rest[0] != '(' || rest[1] != '/') {
    PrintMessage("Invalid $rxname usage\n");
    return 0;
  }
  // An unclosed pattern, no template or no value: the same refusal.
  const char* close = PatternBodyEnd(rest + 2);
  char* comma = close != nullptr ? std::strchr(rest + (close - rest) + 1, ',') : nullptr;
  const char* tmplEnd = comma != nullptr ? std::strchr(comma + 1, ')') : nullptr;
  // The value begins after the first ")," behind the pattern, so a pattern
  // holding ")," of its own still reads.
  char* valueStart = tmplEnd != nullptr ? std::strstr(comma, "),") : nullptr;
  if (valueStart == nullptr) {
    PrintMessage("Invalid $rxname usage\n");
    return 0;
  }
  std::string pattern(rest + 1, comma);
  std::string why;
  std::unique_ptr<CRegex> regex = CompileTestRegex(pattern.c_str(), &why);
  if (regex == nullptr) {
    PrintMessage("Invalid regexp:%s (%s)\n", pattern.c_str(), why.c_str());
    return 0;
  }
  auto value = std::make_unique<ParamNode>();
  if (ctx.paramName != nullptr) value->name = ctx.paramName;
  std::string nameTemplate(comma + 1, static_cast<size_t>(tmplEnd - comma - 1));
  node->words = RxnameWords{std::move(regex), std::move(nameTemplate), std::move(value)};
  *valueText = valueStart + 2;
  return 1;
}

int ParseVar(ParamNode* node, const char* rest) {
  if (*rest != '(') {
    PrintMessage("'(' expected in after $var\n");
    return 0;
  }
  char arg[kArgumentSize];
  const char* p = ReadArgument(rest + 1, arg, kArgumentSize);
  VarWords words{arg, std::nullopt};
  if (*p != '\0' && *p != ')') {
    ReadArgument(p, arg, kArgumentSize);
    words.defaultText = arg;
  }
  node->words = std::move(words);
  return 1;
}

int ParseClid(ParamNode* node, const char* rest) {
  if (*rest != '(') {
    PrintMessage("'(' expected in after $clid\n");
    return 0;
  }
  char arg[kArgumentSize];
  const char* p = ReadArgument(rest + 1, arg, kArgumentSize);
  ClidWords words{arg, std::string()};
  ReadArgument(p, arg, kArgumentSize);
  words.suffix = arg;
  node->words = std::move(words);
  return 1;
}

int ParseList(ParamNode* node, const char* rest, int32_t* counter) {
  if (counter == nullptr) {
    PrintMessage("Error: $seq parameter cannot be created in runtime!");
    return 0;
  }
  if (*rest != '(') {
    PrintMessage("'(' expected in after $list\n");
    return 0;
  }
  const char* args = rest + 1;
  const char* comma = std::strchr(args, ',');
  int32_t mode = comma != nullptr ? LeadingInt(args) : 0;
  node->words = ListWords{mode, ReadItems(comma != nullptr ? comma + 1 : args), (*counter)++};
  return 1;
}

int IsUnescaped(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

int ParseEncoded(ParamNode* node, const char* rest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(rest); *p != 0; ++p) {
    if (IsUnescaped(*p)) {
      out.push_back(static_cast<char>(*p));
    } else {
      out.push_back('%');
      out.push_back(kHex[*p >> 4]);
      out.push_back(kHex[*p & 15]);
    }
  }
  node->words = LiteralWords{std::move(out)};
  return 1;
}

// The generator keywords, compared as case-blind prefixes in this order.
enum Keyword { kNRand, kARand, kLRand, kSeq, kUrlParam, kHidden, kRegExp, kFile, kRxname, kVar,
               kClid, kList, kEnc, kNoKeyword };
const char* const kKeywords[] = {"NRand", "ARand",  "LRand",  "Seq", "UrlParam", "Hidden", "RegExp",
                                 "File",  "rxname", "var",    "clid", "list",    "enc<<"};

// Parses a generator piece. An rxname piece returns 2 with its value
// parameter's text in *valueText, still to be parsed into that parameter.
int ParseGenerator(const PieceContext& ctx, ParamNode* node, char* text, char** valueText) {
  const char* word = text + 1;
  int k = 0;
  while (k < kNoKeyword && !StartsWithNoCase(word, kKeywords[k])) ++k;
  if (k == kNoKeyword) {
    PrintMessage("Unknown $ parameter %s\n", word);
    return 0;
  }
  char* rest = text + 1 + std::strlen(kKeywords[k]);
  switch (static_cast<Keyword>(k)) {
    case kNRand: return ParseNRand(node, text, rest);
    case kARand: return ParseARand(node, rest);
    case kLRand: return ParseLRand(node, rest);
    case kSeq: return ParseSeq(node, rest, ctx.counter);
    case kUrlParam: return ParseFieldName<UrlParamWords>(node, rest, ctx.paramName);
    case kHidden: return ParseFieldName<HiddenWords>(node, rest, ctx.paramName);
    case kRegExp: return ParseRegExp(node, rest);
    case kFile: return ParseFile(node, rest, ctx.page, ctx.counter != nullptr);
    case kRxname: return ParseRxname(ctx, node, rest, valueText) ? 2 : 0;
    case kVar: return ParseVar(node, rest);
    case kClid: return ParseClid(node, rest);
    case kList: return ParseList(node, rest, ctx.counter);
    case kEnc: return ParseEncoded(node, rest);
    case kNoKeyword: break;
  }
  return 0;
}

int ParsePiece(const PieceContext& ctx, ParamNode* node, char* text) {
  for (;;) {
    if (text[0] != '$' || text[1] == '$') {
      const char* literal = text[0] == '$' ? text + 1 : text;  // "$$" stands for "$"
      node->words = LiteralWords{literal};
      return 1;
    }
    char* valueText = nullptr;
    int result = ParseGenerator(ctx, node, text, &valueText);
    if (result != 2) return result;
    // An rxname's value is one more piece (the "&" cuts were made above it).
    node = std::get<RxnameWords>(node->words).value.get();
    text = valueText;
  }
}

// The value's pieces, cut at every "&", in a new chain whose first node is
// named after the parameter. NULL after a failed piece (its message printed).
std::unique_ptr<ParamNode> BuildValue(const PieceContext& ctx, char* value) {
  auto head = std::make_unique<ParamNode>();
  if (ctx.paramName != nullptr) head->name = ctx.paramName;
  if (value == nullptr || value[0] == '\0') return head;
  ParamNode* node = head.get();
  char* piece = value;
  for (;;) {
    char* amp = std::strchr(piece, '&');
    if (amp != nullptr) *amp = '\0';
    if (!ParsePiece(ctx, node, piece)) return nullptr;
    if (amp == nullptr) break;
    piece = amp + 1;
    node->nextPiece = std::make_unique<ParamNode>();
    node = node->nextPiece.get();
  }
  return head;
}

}  // namespace

std::unique_ptr<ParamNode> CPage::BuildParam(const char* paramName, char* value,
                                             int32_t* counter) {
  PieceContext ctx{this, paramName, counter};
  return BuildValue(ctx, value);
}

void CPage::LinkParam(ParamNode** tail, std::unique_ptr<ParamNode> node) {
  ParamNode* last = *tail;
  if (last == nullptr && params->head != nullptr) {
    last = params->head.get();
    while (last->nextParam != nullptr) last = last->nextParam.get();
  }
  *tail = node.get();
  if (last != nullptr) {
    last->nextParam = std::move(node);
  } else {
    params->head = std::move(node);
  }
}

int CPage::ParseParamValue(ParamNode** tail, const char* paramName, char* value, int runTime,
                           int32_t* counter) {
  std::unique_ptr<ParamNode> chain = BuildParam(paramName, value, counter);
  if (chain == nullptr) return 0;  // nothing linked: no half-made parameter
  if (!runTime) {
    LinkParam(tail, std::move(chain));
    return 1;
  }
  // Run time: the caller's node takes the new value in place and keeps its
  // link to the parameters after it; its old pieces are released.
  ParamNode* target = *tail;
  target->name = std::move(chain->name);
  target->words = std::move(chain->words);
  target->nextPiece = std::move(chain->nextPiece);
  return 1;
}

int CPage::AddLocalParam(const char* paramName, const char* value) {
  if (paramName == nullptr) paramName = "";
  ParamNode* last = nullptr;
  for (ParamNode* p = localParams.get(); p != nullptr; p = p->nextParam.get()) {
    if (p->name == paramName) return 0;
    last = p;
  }
  std::string copy(value != nullptr ? value : "");
  std::unique_ptr<ParamNode> chain = BuildParam(paramName, copy.data(), nullptr);
  if (chain == nullptr) return 0;
  (last != nullptr ? last->nextParam : localParams) = std::move(chain);
  return 1;
}

int CPage::AddParam(const char* paramName, const char* value) {
  try {
    return AddLocalParam(paramName, value);
  } catch (...) {
    return 0;
  }
}

void CPage::ClearLocalParams() {
  localParams.reset();
  if (overrides != nullptr) overrides->FreeBuckets();  // the empty map stays
}

void CPage::AppendContentPiece(ParamNode** tail, const char* bytes, size_t n) {
  LinkParam(tail, MakeLiteralParam("pcontent", std::string(bytes, n)));
}

namespace {

// The calls that a content template may hold, after their "$".
const char* const kContentCalls[] = {"nrand(", "arand(", "lrand(", "seq(",  "urlparam(", "hidden(",
                                     "regexp(", "file(", "rxname(", "var(", "clid(",     "list("};

int StartsCall(const char* p) {
  for (const char* call : kContentCalls) {
    if (StartsWithNoCase(p, call)) return 1;
  }
  return 0;
}

// The end (one past the ")" that closes the first "(") of the call at p, or
// NULL when the text ends inside it.
const char* CallEnd(const char* p) {
  int depth = 0;
  for (; *p != '\0'; ++p) {
    if (*p == '(') {
      ++depth;
    } else if (*p == ')' && --depth == 0) {
      return p + 1;
    }
  }
  return nullptr;
}

}  // namespace

int CPage::SplitContent(ParamNode** tail, int32_t* counter) {
  if (content == nullptr) return 1;
  // Work on a copy: the template is emptied at the end whatever the calls do.
  std::string text(DynBufCStr(content));
  const char* base = text.c_str();
  const char* run = base;
  const char* p = base;
  while (*p != '\0') {
    if (p[0] != '$') {
      ++p;
      continue;
    }
    if (p[1] == '$') {
      p += 2;
      continue;
    }
    if (!StartsCall(p + 1)) {
      ++p;
      continue;
    }
    // Literal runs go to the body byte for byte, not through the value parser.
    if (p > run) AppendContentPiece(tail, run, static_cast<size_t>(p - run));
    const char* end = CallEnd(p);
    if (end == nullptr) {
      AppendContentPiece(tail, p, std::strlen(p));
      run = p = base + text.size();
      break;
    }
    std::string call(p, end);
    ParseParamValue(tail, "pcontent", call.data(), 0, counter);  // a failed call adds nothing
    run = p = end;
  }
  if (*run != '\0') AppendContentPiece(tail, run, std::strlen(run));
  DynBufClear(content);
  return 1;
}
