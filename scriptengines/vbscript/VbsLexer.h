// The VBScript lexer: turns a script's UTF-16 text into tokens.
//
// Names and keywords are told apart by the parser, not here: every word is a
// kName token with its text folded to lower case in `key`, since the
// language ignores case. Comments (' and Rem) and line continuations (a "_"
// at the end of a line) are dropped; line ends and ':' are tokens of their
// own because they end statements. Lines and columns are 0-based and count
// UTF-16 units. Pure functions on their arguments; no shared state.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSLEXER_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSLEXER_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scriptengines/vbscript/VbsSyntaxError.h"

enum class VbsTokenKind : int32_t {
  kEnd,      // end of the text; always the last token
  kNewline,  // a line end
  kColon,    // ':' between statements
  kName,     // a name or keyword
  kInteger,  // a number that fits in 32 bits, decimal, &H or &O
  kDouble,   // any other number
  kString,   // a "..." constant with "" for a quote
  kSymbol,   // an operator or punctuation, in `key`
};

struct VbsToken {
  VbsTokenKind kind = VbsTokenKind::kEnd;
  int32_t line = 0;
  int32_t column = 0;
  std::string key;     // kName: lower-case word; kSymbol: the operator
  std::string name;    // kName: the word as written
  std::u16string text; // kString: the constant's value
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
