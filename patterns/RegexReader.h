// Reads a regular-expression body one construct at a time.
//
// The validating pre-pass and the compile pass both read through this class,
// so they always agree on where every construct ends, and the node count of
// the pre-pass is exact. Errors that either pass raises stop the reader;
// errors only the compile pass reports ride on the token as lateError.
#ifndef DULP_PATTERNS_REGEXREADER_H
#define DULP_PATTERNS_REGEXREADER_H

#include <cstdint>

#include "patterns/RegexCharSet.h"

class CRegex;

enum RegexTokenType : int32_t {
  kTokEnd,    // the end of the body
  kTokNone,   // makes no node: "\Q", "\E", a blank skipped under x
  kTokItem,   // one node of kind and value
  kTokSet,    // a bracket class of more or fewer than one member
  kTokOpen,   // a group open of kind (16, 41 to 44)
  kTokClose,  // ")"
  kTokBar,    // the alternative separator
  kTokQuant,  // a quantifier
};

struct RegexToken {
  int32_t type = kTokEnd;
  int32_t pos = 0;    // position of its first character
  int32_t kind = 0;   // node kind of an item, a set or a group open
  int32_t value = 0;  // item value; group open: 1 when capturing
  int32_t min = 0;    // quantifier bounds, max -1 for none
  int32_t max = 0;
  int32_t lazy = 0;
  int32_t isOne = 0;    // "{1}" or "{1,1}": leaves the item as it is
  int32_t lastPos = 0;  // a quantifier's last character, before a lazy "?"
  RegexCharSet set;
  int32_t lateError = 0;
  int32_t latePos = 0;
};

class RegexReader {
 public:
  // body is NUL-terminated at length. The tables and brackets of re are read.
  RegexReader(const CRegex& re, const char* body, int32_t length, int32_t flags);

  // Reads the next construct: 1, or 0 with error and errorPos set.
  int32_t Next(RegexToken* tok);

  int32_t error = 0;
  int32_t errorPos = 0;

 private:
  int32_t Fail(int32_t code, int32_t pos);
  void Late(RegexToken* tok, int32_t code, int32_t pos);
  void Literal(RegexToken* tok, uint8_t c, bool escaped);
  int32_t ReadEscape(RegexToken* tok);
  int32_t ReadClass(RegexToken* tok);
  void ReadGroupOpen(RegexToken* tok);
  int32_t ReadQuantifier(RegexToken* tok);
  void AddMember(RegexCharSet* set, uint8_t c) const;

  const CRegex& re_;
  const char* body_;
  int32_t length_;
  int32_t flags_;
  int32_t pos_ = 0;
  bool inQuote_ = false;
  bool quotePending_ = false;  // the character after a "\" inside "\Q"
};

#endif  // DULP_PATTERNS_REGEXREADER_H
