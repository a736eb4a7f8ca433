// Input shown in a message: what a test file or a server sent may hold any
// bytes, and a terminal must get none of its control sequences from it.
#ifndef DULP_FOUNDATION_PRINTABLETEXT_H
#define DULP_FOUNDATION_PRINTABLETEXT_H

#include <cstddef>
#include <string>
#include <string_view>

// How much of one piece of input a message quotes at most.
constexpr size_t kQuotedInputBytes = 120;

// The text with every byte a terminal could take as a control escaped:
// "\t", "\r" and "\n" for those three, "\xNN" (two lower-case hex digits)
// for the other control bytes (0x00 to 0x1F, 0x7F), for the bytes of the C1
// controls U+0080 to U+009F and for every byte that is not part of a valid
// UTF-8 sequence. Printable ASCII and valid UTF-8 stay as they are. When
// the text is longer than limit bytes, only its first limit bytes are
// shown, followed by "...".
std::string PrintableText(std::string_view text, size_t limit = std::string_view::npos);

#endif  // DULP_FOUNDATION_PRINTABLETEXT_H
