// One node of a compiled regular expression.
#ifndef DULP_PATTERNS_REGEXNODE_H
#define DULP_PATTERNS_REGEXNODE_H

#include <cstdint>

#include "patterns/RegexCharSet.h"

// Node kinds. The numbers are those of the compiled list's format; numbers
// not listed are never produced.
enum RegexNodeKind : int32_t {
  kNodeLineStart = 1,
  kNodeLineEnd = 2,
  kNodeSubjectStart = 3,
  kNodeSubjectEnd = 4,
  kNodeWordBoundary = 5,
  kNodeNotWordBoundary = 6,
  kNodeClass = 7,
  kNodeNotClass = 8,
  kNodeDot = 9,
  kNodeAny = 10,
  kNodeChar = 11,
  kNodeNotChar = 12,
  kNodeCharNoCase = 13,
  kNodeNotCharNoCase = 14,
  kNodeSet = 15,
  kNodeOpen = 16,
  kNodeClose = 17,
  kNodeBar = 18,
  kNodeBackRef = 19,
  // Repeats come in pairs: the odd kind is greedy, the even one after it
  // the same repeat made lazy (see LazyForm and IsLazyLoop below).
  kNodeCharLoop = 23,
  kNodeCharLoopLazy = 24,
  kNodeNotCharLoop = 25,
  kNodeNotCharLoopLazy = 26,
  kNodeDotLoop = 27,
  kNodeDotLoopLazy = 28,
  kNodeClassLoop = 29,
  kNodeClassLoopLazy = 30,
  kNodeNotClassLoop = 31,
  kNodeNotClassLoopLazy = 32,
  kNodeSetLoop = 33,
  kNodeSetLoopLazy = 34,
  kNodeGroupLoop = 35,
  kNodeGroupLoopLazy = 36,
  kNodeBackRefLoop = 37,
  kNodeBackRefLoopLazy = 38,
  kNodeLookAhead = 41,
  kNodeNegLookAhead = 42,
  kNodeLookBehind = 43,
  kNodeNegLookBehind = 44,
  kNodeCommit = 46,
  kNodeEnd = 47,
};

// The families of kinds the matcher handles apart.
// Single-item repeats: one character test taken again and again.
constexpr bool IsSingleLoop(int32_t kind) {
  return kind >= kNodeCharLoop && kind <= kNodeSetLoopLazy;
}
// Any repeat: single items, groups and back-references.
constexpr bool IsLoop(int32_t kind) {
  return kind >= kNodeCharLoop && kind <= kNodeBackRefLoopLazy;
}
// Of a repeat kind: whether it takes as few repetitions as it can.
constexpr bool IsLazyLoop(int32_t kind) { return (kind & 1) == 0; }
// Of a greedy repeat kind: its lazy partner.
constexpr int32_t LazyForm(int32_t greedy) { return greedy + 1; }
// Of a repeat kind: its greedy form.
constexpr int32_t GreedyForm(int32_t kind) { return (kind - 1) | 1; }

// What value and index hold depends on the kind: a character, a class bit,
// a group number or a count (value, index), the next separator (value of
// group opens and separators), the owned set (kinds 15, 33, 34), or the last
// node of a group's last alternative (index of a separator).
struct RegexNode {
  int32_t kind;
  RegexNode* next;
  RegexNode* prev;
  union {
    int32_t value;
    RegexNode* valueNode;
    RegexCharSet* valueSet;
  };
  union {
    int32_t index;
    RegexNode* indexNode;
  };
  RegexNode* pair;
  // Repetition bounds; max -1 means no upper bound. A look-behind's open node
  // keeps in min the number of characters its content steps back.
  int32_t min;
  int32_t max;

  RegexNode();
  ~RegexNode();
  RegexNode(const RegexNode&) = delete;
  RegexNode& operator=(const RegexNode&) = delete;

  bool OwnsSet() const {
    return kind == kNodeSet || kind == kNodeSetLoop || kind == kNodeSetLoopLazy;
  }
};

#endif  // DULP_PATTERNS_REGEXNODE_H
