// Where and why a script was refused before it ran: the description in the
// language's own words ("Expected 'End If'"), its error number, and the
// 0-based line and column of the token at fault.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSSYNTAXERROR_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSSYNTAXERROR_H

#include <cstdint>
#include <string>

// The number of "Syntax error", which the lexer and the parser both give
// (the lexer also for "Identifier too long").
constexpr int32_t kVbsErrSyntax = 1002;

struct VbsSyntaxError {
  std::string description;
  int32_t number = 0;
  int32_t line = 0;
  int32_t column = 0;
};

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSSYNTAXERROR_H
