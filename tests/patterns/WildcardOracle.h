// The wildcard match by its recursive definition: the reference that the
// unit tests and the fuzz target hold the iterative WildcardMatch to. It
// answers as WildcardMatch does (1 match, 0 none) and uses ParseWildcardSet
// for "[...]" sets. Its time grows exponentially with the runs of stars, so
// callers keep patterns small.
#ifndef DULP_TESTS_PATTERNS_WILDCARDORACLE_H
#define DULP_TESTS_PATTERNS_WILDCARDORACLE_H
#include <cstdint>

#include "patterns/Wildcard.h"

namespace wildcard_oracle {

inline int32_t Upper(int32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

inline bool Same(int32_t a, int32_t b, int32_t caseSensitive) {
  return caseSensitive ? a == b : Upper(a) == Upper(b);
}

// Whether t matches p from here on; `top` marks the whole text and pattern,
// where an empty pattern matches any non-empty text.
inline int32_t Match(const char* t, const char* p, int32_t cs, bool top) {
  if (t == nullptr || *t == '\0') return 0;
  if (top && (p == nullptr || *p == '\0')) return 1;
  for (;;) {
    if (*p == '\0') return *t == '\0';
    if (*p == '*') {
      while (*p == '*') p++;
      if (*p == '\0') return 1;
      if (*t == '\0') return 0;
      for (const char* q = t; *q != '\0'; q++) {
        if (Match(q, p, cs, false)) return 1;
      }
      return 0;
    }
    if (*t == '\0') return 0;
    const int32_t c = static_cast<uint8_t>(*t);
    if (*p == '?') {
      p++;
      t++;
      continue;
    }
    if (*p == '[') {
      char set[300];
      int32_t n = 300;
      int32_t neg = 0;
      const char* after = ParseWildcardSet(p, set, &n, &neg);
      if (after == nullptr) return 0;
      bool found = false;
      for (int32_t i = 0; i < n; i++) found = found || Same(static_cast<uint8_t>(set[i]), c, cs);
      if (found == (neg != 0)) return 0;
      p = after;
      t++;
      continue;
    }
    if (!Same(static_cast<uint8_t>(*p), c, cs)) return 0;
    p++;
    t++;
  }
}

}  // namespace wildcard_oracle

// What WildcardMatch(text, pattern, caseSensitive) should answer.
inline int32_t WildcardOracle(const char* text, const char* pattern, int32_t caseSensitive) {
  return wildcard_oracle::Match(text, pattern, caseSensitive, true);
}

#endif  // DULP_TESTS_PATTERNS_WILDCARDORACLE_H
