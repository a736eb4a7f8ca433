// The engine's own Perl-style regular expressions.
//
// A pattern is compiled once into a list of nodes and is read-only from then
// on: a match keeps all its working state in a RegexMatchState of its own, so
// any number of threads match one compiled pattern at once without a lock.
// Neither compiling nor matching recurses; a match has a budget of steps and
// of backtracking entries, past which it gives up with error 11.
#ifndef DULP_PATTERNS_CREGEX_H
#define DULP_PATTERNS_CREGEX_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "patterns/RegexCharSet.h"
#include "patterns/RegexError.h"
#include "patterns/RegexFlags.h"
#include "patterns/RegexMatch.h"
#include "patterns/RegexNode.h"

struct RegexMatchState;
struct RegexStackEntry;

// Class bits of charType, in the order of classSets and classCounts.
enum RegexClassBit : int32_t {
  kClassDigit = 1,
  kClassSpace = 2,
  kClassWord = 4,
  kClassLower = 8,
  kClassUpper = 16,
  kClassAlpha = 32,
};

class CRegex {
 public:
  // Work limits of one Match call.
  static constexpr int64_t kMaxSteps = 10000000;
  static constexpr int32_t kMaxStackEntries = 1048576;

  RegexNode* nodes = nullptr;  // the compiled list; NULL while not compiled
  int32_t nodeCount = 0;
  uint8_t lowerCase[256];
  uint8_t upperCase[256];
  uint8_t charType[256];
  RegexCharSet classSets[6];
  int32_t classCounts[6];
  uint8_t firstChars[256];
  int32_t firstCharsValid = 0;
  int32_t hasLookAhead = 0;
  int32_t error = kRegexNotCompiled;
  int32_t errorPos = 0;
  int32_t ignoreCase = 0;
  int32_t brackets = 1;    // 1 plus the capturing groups
  int32_t maxBackRef = 0;  // highest back-reference number, 0 for none
  std::string source;      // the pattern as Compile was given it, for messages

  CRegex();
  CRegex(const char* pattern, int32_t flags);
  virtual ~CRegex();
  CRegex(const CRegex&) = delete;
  CRegex& operator=(const CRegex&) = delete;

  int32_t InitAndCompile(const char* pattern, int32_t flags);
  // 1 when compiled; 0 with error and errorPos set, and no node list.
  int32_t Compile(const char* pattern, int32_t flags);
  // The validating pre-pass over a NUL-terminated body: the number of nodes
  // to allocate, or 0 with error set.
  int32_t CheckPattern(const char* body, int32_t length);
  // Fills the allocated node list; 1, or 0 with error set.
  int32_t CompileNodes(const char* body, int32_t length, int32_t flags);
  // The decimal number at *pos (blanks and a sign accepted, no digits give
  // 0), saturated at +-2147483647; *pos moves over the digits that follow
  // its first character.
  static int32_t ReadNumber(const char* text, int32_t* pos);
  // Builds firstChars; 1 when the table is valid.
  int32_t Optimize();
  void InitTables();

  // Finds the first match in a NUL-terminated text. *count holds the array's
  // capacity on entry and the number of entries filled on a match. The
  // optional matchError receives 0, 10 (array too small for a back-reference)
  // or 11 (the match gave up).
  int32_t Match(const char* text, RegexMatch* matches, int32_t* count,
                int32_t* matchError = nullptr) const;
  // The same over the `length` bytes at text, NUL bytes included. The
  // optional report receives the error as above and the steps taken.
  int32_t Match(const char* text, size_t length, RegexMatch* matches, int32_t* count,
                RegexMatchReport* report = nullptr) const;
  int32_t Search(RegexMatchState* state, int32_t start, int32_t end, RegexMatch* matches,
                 int32_t* count) const;
  void TrimTail(RegexMatchState* state, int32_t* end) const;
  int32_t MatchHere(RegexMatchState* state, int32_t position, int32_t end,
                    RegexMatch* matches, int32_t* count) const;
  static void FreeStackPages(RegexMatchState* state);

 private:
  void ReleaseNodes();
  void SetError(int32_t code, int32_t pos) {
    error = code;
    errorPos = pos;
  }
  void Mark(uint8_t c);
};

#endif  // DULP_PATTERNS_CREGEX_H
