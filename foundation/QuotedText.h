// Text from a peer or a file, shown inside a message: in double quotes, with
// control bytes, bytes above 0x7e, '"' and '\' escaped, and bounded.
#ifndef DULP_FOUNDATION_QUOTEDTEXT_H
#define DULP_FOUNDATION_QUOTEDTEXT_H

#include <cstddef>
#include <string>

// The first length bytes of text in double quotes. CR, LF and TAB become
// \r, \n and \t, '"' and '\' get a '\' before them, and every other byte
// below 0x20 or above 0x7e becomes \xHH. At most maxShown bytes of text are
// shown; when there are more, "..." follows the closing quote.
std::string QuotedText(const char* text, size_t length, size_t maxShown);

#endif  // DULP_FOUNDATION_QUOTEDTEXT_H
