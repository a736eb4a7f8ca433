// What a refused pattern's compile error says, for the messages that name
// the pattern to the test's author.
#ifndef DULP_PATTERNS_REGEXERRORTEXT_H
#define DULP_PATTERNS_REGEXERRORTEXT_H

#include <string>

class CRegex;

// The reason why `regex` refused `pattern`, a pattern in Perl form
// ("/body/options"), and where: "unclosed group at 1". The column counts
// from 1 at the first character after the opening "/"; an unknown option
// letter is counted the same way, past the closing "/". Throws
// std::bad_alloc.
std::string DescribePerlFormError(const CRegex& regex, const char* pattern);

#endif  // DULP_PATTERNS_REGEXERRORTEXT_H
