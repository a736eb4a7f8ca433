// Compiling the regular expressions of a test text.
#ifndef DULP_TESTLANG_REGEXCOMPILE_H
#define DULP_TESTLANG_REGEXCOMPILE_H

#include <memory>
#include <string>

class CRegex;

// A new expression compiled from a slash pattern in Perl form with the
// first-character table, as every expression of the test language is; NULL
// when the pattern is refused, with the reason and its column in *why
// ("unclosed group at 1") when why is given. When the compiler ran out of
// memory this throws std::bad_alloc, so that the parse ends with its fatal
// message rather than calling a sound pattern invalid.
std::unique_ptr<CRegex> CompileTestRegex(const char* pattern, std::string* why = nullptr);

#endif  // DULP_TESTLANG_REGEXCOMPILE_H
