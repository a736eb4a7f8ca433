// One entry of a match result: byte offsets from the start of the text.
#ifndef DULP_PATTERNS_REGEXMATCH_H
#define DULP_PATTERNS_REGEXMATCH_H

#include <cstdint>

// Entry 0 is the whole match, entry g capturing group g. An entry with -1 in
// either field is unset.
struct RegexMatch {
  int32_t start;
  int32_t end;
};

#endif  // DULP_PATTERNS_REGEXMATCH_H
