/*
 * Splits a ';'-separated text into wildcard patterns with leading blanks removed, and tests a text
 * against them in order; an empty list matches any text.
 */
#include "patterns/CPatternList.h"

#include <cstring>
#include <new>

#include "foundation/CharClass.h"
#include "patterns/Wildcard.h"

CPatternList::CPatternList(const char* text) { SetText(text); }

void CPatternList::SetText(const char* text) {
  Clear();
  // A null or empty text leaves the list empty, so MatchAny then answers 1 for every text.
  if (text == nullptr || *text == '\0') return;
  const char* piece = text;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p != ';') continue;
    AddPattern(piece, static_cast<int32_t>(p - piece));
    piece = p + 1;
  }
  // The piece after the last ';' has no ';' to end it inside the loop; "a;b;" adds a and b, and
  // the empty tail adds nothing.
  if (*piece != '\0') AddPattern(piece, static_cast<int32_t>(strlen(piece)));
}

void CPatternList::AddPattern(const char* text, int32_t length) {
  if (text == nullptr) return;
  // Only leading blanks are stripped, so the piece " a " is stored as "a ".
  while (length > 0 && (IsCSpace(*text) || *text == ';')) {
    text++;
    length--;
  }
  if (length <= 0) return;
  try {
    patterns_.emplace_back(text, static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    // Out of memory: the pattern is left out, as the list's callers expect.
  }
}

void CPatternList::Clear() { patterns_.clear(); }

int32_t CPatternList::MatchAny(const char* text, int32_t caseSensitive) const {
  if (patterns_.empty()) return 1;
  for (const std::string& pattern : patterns_) {
    // The first pattern that matches ends the search.
    if (WildcardMatch(text, pattern.c_str(), caseSensitive)) return 1;
  }
  return 0;
}
