// One entry of a match's backtracking stack.
#ifndef DULP_PATTERNS_REGEXSTACKENTRY_H
#define DULP_PATTERNS_REGEXSTACKENTRY_H

#include <cstdint>

struct RegexNode;

// type is the kind of the node that made the entry, or 16 for a capture save,
// 18 for a pending alternative, 46 for a commit point. Positions are byte
// offsets from the subject start.
struct RegexStackEntry {
  int32_t type;
  const RegexNode* node;
  int32_t pos;
  int32_t mark;
  int32_t low;
  int32_t high;  // negative: no limit
  int32_t active;
};

#endif  // DULP_PATTERNS_REGEXSTACKENTRY_H
