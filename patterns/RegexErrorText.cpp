#include "patterns/RegexErrorText.h"

#include <cstring>

#include "patterns/CRegex.h"
#include "patterns/RegexError.h"

namespace {

// The character at a 0-based position of the body, or NUL past its end.
char BodyChar(const char* pattern, int32_t position) {
  const size_t length = std::strlen(pattern);
  const size_t at = static_cast<size_t>(position) + 1;  // past the opening "/"
  return position >= 0 && at < length ? pattern[at] : '\0';
}

const char* Reason(const CRegex& regex, const char* pattern) {
  switch (regex.error) {
    case kRegexSyntax:
      if (pattern[0] != '/') return "no opening /";
      return "syntax error";
    case kRegexUnbalanced:
      switch (BodyChar(pattern, regex.errorPos)) {
        case ')': return "unmatched )";
        case '(': return "unclosed group";
        case '[': return "unclosed [";
        case '{': return "unclosed {";
        default: return "unbalanced";
      }
    case kRegexTooManyGroups:
    case kRegexArrayTooSmall: return "too many groups";
    case kRegexBadOption: return "unknown option";
    case kRegexBadBackRef: return "back-reference to a group the pattern lacks";
    case kRegexBadEscape: return "unknown escape";
    case kRegexBadCount: return "bad repeat count";
    case kRegexNothingToRepeat: return "nothing to repeat";
    case kRegexGaveUp: return "out of memory";
    default: return "not compiled";
  }
}

// Compile errors are placed 0-based in the body, except an option letter,
// which is placed in the whole pattern: one past its place in the body.
int32_t Column(const CRegex& regex) {
  if (regex.error == kRegexBadOption) return regex.errorPos;
  return regex.errorPos + 1;
}

}  // namespace

std::string DescribePerlFormError(const CRegex& regex, const char* pattern) {
  const char* text = pattern != nullptr ? pattern : "";
  return std::string(Reason(regex, text)) + " at " + std::to_string(Column(regex));
}
