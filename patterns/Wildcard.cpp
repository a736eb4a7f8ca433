#include "patterns/Wildcard.h"

#include <cstring>

namespace {

constexpr int32_t kSetSize = 300;

uint8_t UpperC(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

bool Same(uint8_t a, uint8_t b, int32_t caseSensitive) {
  return caseSensitive ? a == b : UpperC(a) == UpperC(b);
}

bool InSet(const char* set, int32_t n, uint8_t c, int32_t caseSensitive) {
  for (int32_t i = 0; i < n; i++) {
    if (Same(static_cast<uint8_t>(set[i]), c, caseSensitive)) return true;
  }
  return false;
}

}  // namespace

const char* ParseWildcardSet(const char* pattern, char* out, int32_t* outSize,
                             int32_t* negated) {
  const int32_t size = *outSize;
  if (size > 0) out[0] = '\0';
  *negated = 0;
  const char* p = pattern;
  if (*p == '[') p++;
  if (*p == '!') {
    *negated = 1;
    p++;
  }
  const char* close = strchr(p, ']');
  if (close == nullptr || close == p) return nullptr;
  const int32_t n = static_cast<int32_t>(close - p);
  if (memchr(p, '-', static_cast<size_t>(n)) != nullptr) {
    if (n != 3 || p[1] != '-') return nullptr;
    uint8_t lo = static_cast<uint8_t>(p[0]);
    uint8_t hi = static_cast<uint8_t>(p[2]);
    if (lo > hi) {
      const uint8_t t = lo;
      lo = hi;
      hi = t;
    }
    const int32_t count = hi - lo + 1;
    if (count > size - 1) return nullptr;
    for (int32_t i = 0; i < count; i++) out[i] = static_cast<char>(lo + i);
    out[count] = '\0';
    *outSize = count;
    return close + 1;
  }
  if (n > size - 1) return nullptr;
  memcpy(out, p, static_cast<size_t>(n));
  out[n] = '\0';
  *outSize = n;
  return close + 1;
}

// Goes through the pattern once; on a mismatch it backs up to the last "*"
// and lets that star take one more character. Only the last star needs to be
// retried: whatever an earlier star could take, the last one can take too.
int32_t WildcardMatch(const char* text, const char* pattern, int32_t caseSensitive) {
  if (text == nullptr || *text == '\0') return 0;
  if (pattern == nullptr || *pattern == '\0') return 1;
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  const char* p = pattern;
  const char* starPattern = nullptr;  // the pattern after the last star run
  const uint8_t* starText = nullptr;  // where that star's retries go on
  char set[kSetSize];
  for (;;) {
    if (*p == '*') {
      while (*p == '*') p++;
      if (*p == '\0') return 1;
      if (*t == '\0') return 0;
      starPattern = p;
      starText = t;
      continue;
    }
    if (*t == '\0') return *p == '\0' ? 1 : 0;
    bool ok = false;
    const char* after = p + 1;
    if (*p == '\0') {
      ok = false;
    } else if (*p == '?') {
      ok = true;
    } else if (*p == '[') {
      int32_t n = kSetSize;
      int32_t negated = 0;
      after = ParseWildcardSet(p, set, &n, &negated);
      if (after == nullptr) return 0;  // no path can pass a malformed set
      ok = InSet(set, n, *t, caseSensitive) != (negated != 0);
    } else {
      ok = Same(static_cast<uint8_t>(*p), *t, caseSensitive);
    }
    if (ok) {
      p = after;
      t++;
      continue;
    }
    if (starPattern == nullptr) return 0;
    starText++;
    if (*starText == '\0') return 0;
    p = starPattern;
    t = starText;
  }
}
