// A page of 16 backtracking entries; pages stay linked for reuse.
#ifndef DULP_PATTERNS_REGEXSTACKPAGE_H
#define DULP_PATTERNS_REGEXSTACKPAGE_H

#include "patterns/RegexStackEntry.h"

struct RegexStackPage {
  static constexpr int32_t kEntries = 16;
  RegexStackEntry entries[kEntries];
  RegexStackPage* prev = nullptr;
  RegexStackPage* next = nullptr;
};

#endif  // DULP_PATTERNS_REGEXSTACKPAGE_H
