// libFuzzer target: the iterative wildcard matcher against the recursive
// definition. The first byte's low bit is caseSensitive; the rest is the
// pattern, a NUL, and the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "patterns/Wildcard.h"

namespace {

int32_t Upper(int32_t c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

bool Same(int32_t a, int32_t b, int32_t cs) { return cs ? a == b : Upper(a) == Upper(b); }

int32_t Oracle(const char* t, const char* p, int32_t cs, bool top) {
  if (*t == '\0') return 0;
  if (top && *p == '\0') return 1;
  for (;;) {
    if (*p == '\0') return *t == '\0';
    if (*p == '*') {
      while (*p == '*') p++;
      if (*p == '\0') return 1;
      if (*t == '\0') return 0;
      for (const char* q = t; *q != '\0'; q++) {
        if (Oracle(q, p, cs, false)) return 1;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 512) return 0;
  const int32_t cs = data[0] & 1;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const size_t restSize = size - 1;
  const void* nul = memchr(rest, 0, restSize);
  const size_t patternSize = nul ? static_cast<size_t>(static_cast<const char*>(nul) - rest) : restSize;
  const std::string pattern(rest, patternSize);
  const std::string text =
      nul ? std::string(rest + patternSize + 1, restSize - patternSize - 1) : std::string("host");
  const int32_t got = WildcardMatch(text.c_str(), pattern.c_str(), cs);
  // The recursive definition takes time exponential in the star runs.
  int32_t runs = 0;
  for (size_t i = 0; i < pattern.size(); i++) runs += pattern[i] == '*' && (i == 0 || pattern[i - 1] != '*');
  if (runs > 4 || strlen(text.c_str()) > 64) return 0;
  if (got != Oracle(text.c_str(), pattern.c_str(), cs, true)) abort();
  return 0;
}
