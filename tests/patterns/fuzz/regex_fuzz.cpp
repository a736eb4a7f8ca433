// libFuzzer target: compiles and matches a pattern. The first byte gives the
// compile flags; the rest is the pattern, a NUL, and the subject.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "patterns/CRegex.h"

namespace {

// count goes in as the capacity of m and comes back as the number of filled entries; error
// receives Match's error code.
struct Result {
  int32_t found = 0;
  int32_t count = 0;
  int32_t error = 0;
  RegexMatch m[10];
};

// Starting count at 10 keeps Match within the ten entries of m.
Result Run(const CRegex& re, const std::string& subject) {
  Result r;
  r.count = 10;
  r.found = re.Match(subject.c_str(), r.m, &r.count, &r.error);
  return r;
}

void Check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  // Only the low seven bits become compile flags.
  const int32_t flags = data[0] & 0x7f;
  const char* rest = reinterpret_cast<const char*>(data + 1);
  const size_t restSize = size - 1;
  const void* nul = memchr(rest, 0, restSize);
  // Without a NUL the whole rest is the pattern, and the subject falls back to "abc".
  const size_t patternSize = nul ? static_cast<size_t>(static_cast<const char*>(nul) - rest) : restSize;
  const std::string pattern(rest, patternSize);
  const std::string subject =
      nul ? std::string(rest + patternSize + 1, restSize - patternSize - 1) : std::string("abc");

  CRegex re;
  if (!re.Compile(pattern.c_str(), flags)) {
    // A failed compile must report an error from 2 to 9 and leave nodes null.
    Check(re.error >= 2 && re.error <= 9 && re.nodes == nullptr);
    return 0;
  }
  const Result a = Run(re, subject);
  // The length comes from strlen rather than size(), because Match reads the subject only up to
  // its first NUL.
  const int32_t len = static_cast<int32_t>(strlen(subject.c_str()));
  Check(a.error == 0 || a.error == kRegexArrayTooSmall || a.error == kRegexGaveUp);
  if (a.found) {
    // A match fills one entry per bracket, capped by the capacity of 10.
    Check(a.count == (re.brackets < 10 ? re.brackets : 10));
    for (int32_t g = 0; g < a.count; g++) {
      const RegexMatch& e = a.m[g];
      const bool unset = e.start == -1 && e.end == -1;
      // Each entry is either unset as (-1,-1) or an ordered range inside the subject.
      Check(unset || (0 <= e.start && e.start <= e.end && e.end <= len));
    }
    Check(a.m[0].start >= 0);
  }

  // The first-character table only skips start positions.
  CRegex other;
  // Compiling the same flags with kRegexOptimize toggled must also succeed, which gives a second
  // build of the pattern to compare against.
  Check(other.Compile(pattern.c_str(), flags ^ kRegexOptimize) == 1);
  // If either build has a first-character table, both must report the same result, unless one of
  // them gave up.
  if (re.firstCharsValid || other.firstCharsValid) {
    const Result b = Run(other, subject);
    if (a.error != kRegexGaveUp && b.error != kRegexGaveUp) {
      Check(a.found == b.found);
      if (a.found) {
        Check(a.count == b.count);
        for (int32_t g = 0; g < a.count; g++) {
          Check(a.m[g].start == b.m[g].start && a.m[g].end == b.m[g].end);
        }
      }
    }
  }
  return 0;
}
