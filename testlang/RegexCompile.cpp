/*
 * Compiles a test pattern with the language's fixed flags and sorts any failure into either a
 * refused pattern or an out-of-memory give-up.
 */
#include "testlang/RegexCompile.h"

#include <new>

#include "patterns/CRegex.h"
#include "patterns/RegexErrorText.h"

namespace {
constexpr int32_t kTestRegexFlags = 0x30;  // Perl form, first-character table
}  // namespace

std::unique_ptr<CRegex> CompileTestRegex(const char* pattern, std::string* why) {
  std::unique_ptr<CRegex> regex(new CRegex());
  if (regex->Compile(pattern, kTestRegexFlags)) return regex;
  // Checked before the reason is written, so a give-up ends the parse instead of reporting a sound
  // pattern as invalid.
  if (regex->error == kRegexGaveUp) throw std::bad_alloc();
  if (why != nullptr) *why = DescribePerlFormError(*regex, pattern);
  return nullptr;
}
