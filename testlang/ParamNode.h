// ParamNode: one piece of a request-parameter value.
//
// A parameter is a chain of pieces linked by nextPiece; its first piece is
// the parameter itself and carries its name (the other pieces have none).
// Parameters are linked by nextParam. What a piece holds depends on its kind:
// `words` holds one of the records below, and the kind is which one it holds.
//
// A node owns everything it refers to: its texts, item lists and compiled
// expressions, the rest of its value (nextPiece), the parameters after it
// (nextParam) and, for rxname, its value parameter. Destroying a node
// releases all of that without recursion, so a chain of any length or
// nesting depth cannot exhaust the stack.
//
// Load-time parameters are written while the test is parsed and read-only
// afterwards, when every virtual user reads them at once.
#ifndef DULP_TESTLANG_PARAMNODE_H
#define DULP_TESTLANG_PARAMNODE_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "patterns/CRegex.h"

struct ParamNode;

enum ParamKind : int32_t {
  kParamNRand = 0,
  kParamARand = 1,
  kParamLRand = 2,
  kParamLiteral = 3,
  kParamSeq = 4,
  kParamUrlParam = 5,
  kParamHidden = 6,
  kParamRegExp = 7,
  kParamFile = 8,
  kParamRxname = 9,
  kParamVar = 10,
  kParamClid = 11,
  kParamList = 12,
};

// A random number in [min, max) after a prefix (empty when none).
struct NRandWords {
  int32_t min = 0;
  int32_t max = 0;
  std::string prefix;
};

// A random string of minLength up to (not including) maxLength characters.
struct ARandWords {
  int32_t minLength = 0;
  int32_t maxLength = 0;
};

// One of the items, drawn at random.
struct LRandWords {
  std::vector<std::string> items;
};

// Fixed text; empty for an empty piece.
struct LiteralWords {
  std::string text;
};

// The prefix, then the user's counter `counter` printed at least `width`
// digits wide; run preparation seeds the counter with start + user × step.
struct SeqWords {
  int32_t counter = 0;
  int32_t start = 0;
  int32_t step = 0;
  int32_t width = 0;  // characters of the start as written
  std::string prefix;
};

// A value of the URL parameter `field` in the previous response.
struct UrlParamWords {
  std::string field;
};

// A value of the hidden form field `field` in the previous response.
struct HiddenWords {
  std::string field;
};

// The template expanded with the groups of regex's match in the previous
// response.
struct RegExpWords {
  std::unique_ptr<CRegex> regex;
  std::string tmpl;
};

// The bytes of the file at path, sent with the content type (a multipart
// default when none was given).
struct FileWords {
  std::string path;
  std::optional<std::string> type;
};

// The parameter `value` sent under a name made from nameTemplate and the
// groups of regex's match in the previous response.
struct RxnameWords {
  std::unique_ptr<CRegex> regex;
  std::string nameTemplate;
  std::unique_ptr<ParamNode> value;
};

// The user variable `name`, else the default (when given).
struct VarWords {
  std::string name;
  std::optional<std::string> defaultText;
};

// The prefix, the user's number and the suffix (empty when none).
struct ClidWords {
  std::string prefix;
  std::string suffix;
};

// Mode 0: the item at the user's counter `counter`, which then steps; any
// other mode: the item at the user's number.
struct ListWords {
  int32_t mode = 0;
  std::vector<std::string> items;
  int32_t counter = 0;
};

// The alternatives stand in ParamKind order: the index is the kind.
using ParamWords =
    std::variant<NRandWords, ARandWords, LRandWords, LiteralWords, SeqWords, UrlParamWords,
                 HiddenWords, RegExpWords, FileWords, RxnameWords, VarWords, ClidWords, ListWords>;

template <int32_t Kind, typename Words>
constexpr bool kWordsAt = std::is_same_v<std::variant_alternative_t<Kind, ParamWords>, Words>;
static_assert(kWordsAt<kParamNRand, NRandWords> && kWordsAt<kParamARand, ARandWords> &&
                  kWordsAt<kParamLRand, LRandWords> && kWordsAt<kParamLiteral, LiteralWords> &&
                  kWordsAt<kParamSeq, SeqWords> && kWordsAt<kParamUrlParam, UrlParamWords> &&
                  kWordsAt<kParamHidden, HiddenWords> && kWordsAt<kParamRegExp, RegExpWords> &&
                  kWordsAt<kParamFile, FileWords> && kWordsAt<kParamRxname, RxnameWords> &&
                  kWordsAt<kParamVar, VarWords> && kWordsAt<kParamClid, ClidWords> &&
                  kWordsAt<kParamList, ListWords> &&
                  std::variant_size_v<ParamWords> == kParamList + 1,
              "ParamWords must list its records in ParamKind order");

struct ParamNode {
  ParamNode() = default;
  ~ParamNode();
  ParamNode(const ParamNode&) = delete;
  ParamNode& operator=(const ParamNode&) = delete;

  // A ParamKind: which record `words` holds.
  int32_t kind() const { return static_cast<int32_t>(words.index()); }

  std::string name;  // the parameter's name on its first piece, else empty
  ParamWords words{LiteralWords{}};
  std::unique_ptr<ParamNode> nextPiece;
  std::unique_ptr<ParamNode> nextParam;
};

// A new parameter named `name` whose value is the one literal piece `text`.
std::unique_ptr<ParamNode> MakeLiteralParam(std::string name, std::string text);

// A visitor of ParamWords made of one callable per record, for std::visit:
//   std::visit(ParamVisitor{[](const SeqWords& w) {...}, ...}, node->words);
template <typename... Calls>
struct ParamVisitor : Calls... {
  using Calls::operator()...;
};
template <typename... Calls>
ParamVisitor(Calls...) -> ParamVisitor<Calls...>;


#endif  // DULP_TESTLANG_PARAMNODE_H
