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

// How one match call ended: error is 0, 10 (array too small for a
// back-reference) or 11 (the match gave up); steps counts the work it did,
// at most CRegex::kMaxSteps.
struct RegexMatchReport {
  int32_t error = 0;
  int64_t steps = 0;
};

#endif  // DULP_PATTERNS_REGEXMATCH_H
