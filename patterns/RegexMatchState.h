// Everything one call of CRegex::Match changes: the compiled pattern itself is
// only read, so any number of threads can match it at once.
#ifndef DULP_PATTERNS_REGEXMATCHSTATE_H
#define DULP_PATTERNS_REGEXMATCHSTATE_H

#include <cstdint>

#include "patterns/RegexStackPage.h"

struct RegexMatchState {
  RegexStackPage firstPage;
  RegexStackPage* page = &firstPage;  // the current page
  int32_t top = 0;                    // entries in use on the current page
  const char* subject = nullptr;      // every offset is measured from here
  int32_t depth = 0;                  // repeated-group repetitions under way
  int32_t error = 0;                  // 0, 10 or 11
  int32_t capacity = 0;               // entries of the caller's array
  int32_t entries = 0;                // entries on the whole stack
  int64_t steps = 0;                  // work done by this call
  // Where the current pass of each recorded group began; its entry in the
  // caller's array changes only when a pass completes.
  int32_t* pending = pendingInline;
  int32_t pendingInline[16];

  RegexMatchState() = default;
  RegexMatchState(const RegexMatchState&) = delete;
  RegexMatchState& operator=(const RegexMatchState&) = delete;
};

#endif  // DULP_PATTERNS_REGEXMATCHSTATE_H
