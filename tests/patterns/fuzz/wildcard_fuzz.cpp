// libFuzzer target: the iterative wildcard matcher against the recursive
// definition. The first byte's low bit is caseSensitive; the rest is the
// pattern, a NUL, and the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "patterns/Wildcard.h"
#include "tests/patterns/WildcardOracle.h"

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
  if (got != WildcardOracle(text.c_str(), pattern.c_str(), cs)) abort();
  return 0;
}
