#include "patterns/CPatternList.h"

#include <cstdlib>
#include <cstring>

#include "patterns/Wildcard.h"

namespace {

bool IsSpaceC(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

CPatternList::CPatternList(const char* text) { SetText(text); }

CPatternList::~CPatternList() {
  Clear();
  patterns_.Free();
}

void CPatternList::SetText(const char* text) {
  Clear();
  if (text == nullptr || *text == '\0') return;
  const char* piece = text;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p != ';') continue;
    AddPattern(piece, static_cast<int32_t>(p - piece));
    piece = p + 1;
  }
  if (*piece != '\0') AddPattern(piece, static_cast<int32_t>(strlen(piece)));
}

void CPatternList::AddPattern(const char* text, int32_t length) {
  if (text == nullptr) return;
  while (length > 0 && (IsSpaceC(*text) || *text == ';')) {
    text++;
    length--;
  }
  if (length <= 0) return;
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) return;
  memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  if (!patterns_.Add(copy)) free(copy);
}

void CPatternList::Clear() {
  for (int32_t i = 0; i < patterns_.count; i++) free(patterns_.items[i]);
  patterns_.count = 0;
  patterns_.cursor = 0;
}

int32_t CPatternList::MatchAny(const char* text, int32_t caseSensitive) const {
  if (patterns_.count == 0) return 1;
  for (int32_t i = 0; i < patterns_.count; i++) {
    if (WildcardMatch(text, Pattern(i), caseSensitive)) return 1;
  }
  return 0;
}
