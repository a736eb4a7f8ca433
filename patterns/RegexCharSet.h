// A set of byte values, one bit per value.
#ifndef DULP_PATTERNS_REGEXCHARSET_H
#define DULP_PATTERNS_REGEXCHARSET_H

#include <cstdint>

struct RegexCharSet {
  // Eight 32-bit words cover all 256 values: value c is bit c & 31 of word c >> 5, so 65 is bit 1
  // of word 2.
  uint32_t bits[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  bool Has(uint8_t c) const { return (bits[c >> 5] >> (c & 31)) & 1u; }
  void Add(uint8_t c) { bits[c >> 5] |= 1u << (c & 31); }
  void Remove(uint8_t c) { bits[c >> 5] &= ~(1u << (c & 31)); }
  void AddAll(const RegexCharSet& other) {
    for (int i = 0; i < 8; i++) bits[i] |= other.bits[i];
  }
  void AddComplement(const RegexCharSet& other) {
    // Adds every value missing from other and keeps this set's own values as they are.
    for (int i = 0; i < 8; i++) bits[i] |= ~other.bits[i];
  }
  void Invert() {
    for (int i = 0; i < 8; i++) bits[i] = ~bits[i];
  }
};

#endif  // DULP_PATTERNS_REGEXCHARSET_H
