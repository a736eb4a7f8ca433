// Wildcard patterns: "*" any run of characters, "?" one character, "[...]"
// one character of a set and "[!...]" one character outside it.
#ifndef DULP_PATTERNS_WILDCARD_H
#define DULP_PATTERNS_WILDCARD_H

#include <cstdint>

// 1 when the whole text matches the whole pattern. With caseSensitive 0
// characters compare by their upper-case forms ("C" locale). An empty text
// matches nothing; an empty pattern matches any other text.
int32_t WildcardMatch(const char* text, const char* pattern, int32_t caseSensitive);

// Reads the set at pattern (which points at "[") into out as a NUL-terminated
// string; *outSize holds the size of out on entry and the number of
// characters on return. Returns the position after the closing "]", or NULL
// when the set is malformed or does not fit.
const char* ParseWildcardSet(const char* pattern, char* out, int32_t* outSize,
                             int32_t* negated);

#endif  // DULP_PATTERNS_WILDCARD_H
