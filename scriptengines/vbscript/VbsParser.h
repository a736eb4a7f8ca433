// The VBScript parser: script text to syntax tree (VbsAst.h).
//
// Recursive descent over the lexer's tokens. Nesting of statements and
// expressions together is capped at kVbsMaxNesting, past which the parse
// fails with "Too many nested constructs", so that no input can exhaust the
// stack; expression trees are capped in height at kVbsMaxHeight. Errors carry the language's descriptions ("Expected 'End If'") and
// the 0-based line and column of the token at fault. Pure function; no
// shared state.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSPARSER_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSPARSER_H

#include <string_view>

#include "scriptengines/vbscript/VbsAst.h"
#include "scriptengines/vbscript/VbsSyntaxError.h"

constexpr int32_t kVbsMaxNesting = 100;
// Tallest expression tree the parser builds (a chain "a & b & c ..." is as
// tall as it is long).
constexpr int32_t kVbsMaxHeight = 400;

// Parses `source` into `program` (which should be empty). Returns false with
// `error` set when the text is not a valid program.
bool VbsParse(std::u16string_view source, VbsProgram* program, VbsSyntaxError* error);

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSPARSER_H
