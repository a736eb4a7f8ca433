#include "testlang/ParseHelpers.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/Messages.h"

namespace {

// Reads a sign and digits at p (no white space); clamps to the 32-bit range.
// Returns the number of digits read.
int ReadSignedDigits(const char*& p, int32_t* out) {
  const char* q = p;
  int negative = 0;
  if (*q == '+' || *q == '-') {
    negative = *q == '-';
    ++q;
  }
  int64_t value = 0;
  int digits = 0;
  while (IsAsciiDigit(*q)) {
    // Past 2^31 the value only needs to stay above the clamp, not exact.
    if (value <= INT64_C(0x100000000)) value = value * 10 + (*q - '0');
    ++q;
    ++digits;
  }
  if (digits == 0) return 0;
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  *out = static_cast<int32_t>(value);
  p = q;
  return digits;
}

}  // namespace

int32_t LeadingInt(const char* text) {
  if (text == nullptr) return 0;
  while (IsCSpace(*text)) ++text;
  int32_t value = 0;
  return ReadSignedDigits(text, &value) > 0 ? value : 0;
}

int ScanInt(const char*& p, int32_t* out) {
  const char* q = p;
  while (IsCSpace(*q)) ++q;
  if (ReadSignedDigits(q, out) == 0) return 0;
  p = q;
  return 1;
}

char* CopyText(const char* text) { return CopyBytes(text, std::strlen(text)); }

char* CopyBytes(const char* bytes, size_t n) {
  char* copy = static_cast<char*>(std::malloc(n + 1));
  if (copy == nullptr) throw std::bad_alloc();
  if (n != 0) std::memcpy(copy, bytes, n);
  copy[n] = '\0';
  return copy;
}

HeaderLineCheck CheckHeaderLine(const char* value) {
  if (IsBlankText(value)) return HeaderLineCheck::kBlank;
  if (std::strpbrk(value, "\r\n") == nullptr) return HeaderLineCheck::kLine;
  // The value may be a secret from the command line: it is not quoted.
  PrintMessage("a header line holds a line end (from $gvar()?), which would split the request\n");
  return HeaderLineCheck::kLineEnd;
}
