// The VBScript lexer: turns a script's UTF-16 text into tokens.
//
// Each reserved word and each operator or punctuation mark is a token kind
// of its own; any other word is a kName token with its text as written
// (`name`) and folded to lower case (`key`), since the language ignores case.
// A word right after "." is always a kName: member names may be reserved
// words. Words that are keywords only in one place ("Preserve", "Step",
// "Error", "Resume", "Explicit") stay names for the parser to tell apart.
// Comments (' and Rem) and line continuations (a "_" at the end of a line)
// are dropped; line ends and ':' are tokens of their own because they end
// statements. Lines and columns are 0-based and count UTF-16 units. Pure
// functions on their arguments; no shared state.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSLEXER_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSLEXER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scriptengines/vbscript/VbsSyntaxError.h"

enum class VbsTokenKind : int32_t {
  kEos,      // end of the text; always the last token
  kNewline,  // a line end
  kColon,    // ':' between statements
  kName,     // a name that is no reserved word
  kInteger,  // a number that fits in 32 bits, decimal, &H or &O
  kDouble,   // any other number
  kString,   // a "..." constant with "" for a quote
  // Operators and punctuation.
  kAmp, kPlus, kMinus, kStar, kSlash, kBackslash, kCaret,
  kEq, kNe, kLt, kGt, kLe, kGe,
  kLParen, kRParen, kComma, kDot,
  // The reserved words, in alphabetical order, kAnd the first and kXor the
  // last.
  kAnd, kByRef, kByVal, kCall, kCase, kClass, kConst, kDim, kDo, kEach, kElse, kElseIf,
  kEmpty, kEnd, kEqv, kExit, kFalse, kFor, kFunction, kGoTo, kIf, kImp, kIn, kIs, kLet,
  kLoop, kMod, kNew, kNext, kNot, kNothing, kNull, kOn, kOption, kOr, kPrivate, kPublic,
  kReDim, kSelect, kSet, kSub, kThen, kTo, kTrue, kUntil, kWend, kWhile, kWith, kXor,
};

// True for the kinds of the reserved words.
constexpr bool VbsIsReserved(VbsTokenKind kind) {
  return kind >= VbsTokenKind::kAnd && kind <= VbsTokenKind::kXor;
}

struct VbsToken {
  VbsTokenKind kind = VbsTokenKind::kEos;
  int32_t line = 0;
  int32_t column = 0;
  std::string key;      // kName: lower-case word
  std::string name;     // kName: the word as written
  std::u16string text;  // kString: the constant's value
  int32_t integer = 0;
  double number = 0;
};

// Longest name the language accepts.
constexpr size_t kVbsMaxNameLength = 255;

// Tokenizes `source` into `tokens` (cleared first). Returns false with
// `error` set on an unterminated string, an invalid character or an
// over-long name.
bool VbsTokenize(std::u16string_view source, std::vector<VbsToken>* tokens,
                 VbsSyntaxError* error);

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSLEXER_H
