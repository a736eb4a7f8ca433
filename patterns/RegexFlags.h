// Compile flags of a regular expression. The option letters after the closing
// slash of the Perl form add the first five; the callers pass 0x30.
#ifndef DULP_PATTERNS_REGEXFLAGS_H
#define DULP_PATTERNS_REGEXFLAGS_H

#include <cstdint>

enum RegexFlags : int32_t {
  kRegexIgnoreCase = 0x01,  // i
  kRegexSingleLine = 0x02,  // s: "." also matches CR and LF
  kRegexMultiLine = 0x04,   // m: "^" and "$" also at line breaks
  kRegexExtended = 0x08,    // x: blanks in the pattern are skipped
  kRegexPerlForm = 0x10,    // the pattern is written between slashes
  kRegexOptimize = 0x20,    // o: build the first-character table
  kRegexStrict = 0x40,      // an escaped letter without a meaning is an error
};

#endif  // DULP_PATTERNS_REGEXFLAGS_H
