// Helpers shared by the regular-expression tests.
#ifndef DULP_TESTS_PATTERNS_REGEXTESTUTIL_H
#define DULP_TESTS_PATTERNS_REGEXTESTUTIL_H

#include <cstdint>
#include <string>

#include "patterns/CRegex.h"

// The outcome of one match as text: "-" for no match, else every filled
// entry as "s,e" separated by blanks, e.g. "0,2 -1,-1".
inline std::string Outcome(const CRegex& re, const std::string& text, int32_t capacity = 10,
                           int32_t* matchError = nullptr) {
  RegexMatch m[16];
  int32_t count = capacity;
  if (!re.Match(text.c_str(), m, &count, matchError)) return "-";
  std::string out;
  for (int32_t i = 0; i < count; i++) {
    if (i) out += ' ';
    out += std::to_string(m[i].start) + "," + std::to_string(m[i].end);
  }
  return out;
}

inline std::string Outcome(const char* pattern, const std::string& text, int32_t capacity = 10,
                           int32_t* matchError = nullptr) {
  CRegex re;
  if (!re.Compile(pattern, kRegexPerlForm | kRegexOptimize)) {
    return "error " + std::to_string(re.error) + "@" + std::to_string(re.errorPos);
  }
  return Outcome(re, text, capacity, matchError);
}

#endif  // DULP_TESTS_PATTERNS_REGEXTESTUTIL_H
