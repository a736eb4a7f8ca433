// Why a compile or a match failed. Compile errors come with a position.
#ifndef DULP_PATTERNS_REGEXERROR_H
#define DULP_PATTERNS_REGEXERROR_H

#include <cstdint>

enum RegexError : int32_t {
  kRegexOk = 0,
  kRegexNotCompiled = 1,
  kRegexSyntax = 2,
  kRegexUnbalanced = 3,
  kRegexTooManyGroups = 4,
  kRegexBadOption = 5,
  kRegexBadBackRef = 6,
  kRegexBadEscape = 7,
  kRegexBadCount = 8,
  kRegexNothingToRepeat = 9,
  kRegexArrayTooSmall = 10,
  // A match that ran past its step or stack budget, or could not get memory
  // for its backtracking stack.
  kRegexGaveUp = 11,
};

#endif  // DULP_PATTERNS_REGEXERROR_H
