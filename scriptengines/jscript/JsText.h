// Text between the engine's UTF-16 and Duktape's internal form, CESU-8: every
// UTF-16 unit, a surrogate included, as its own one- to three-byte sequence.
// Duktape also accepts four-byte UTF-8 sequences from C; they read back as a
// surrogate pair. Bytes that form no sequence read as U+FFFD.
#ifndef DULP_SCRIPTENGINES_JSCRIPT_JSTEXT_H
#define DULP_SCRIPTENGINES_JSCRIPT_JSTEXT_H
#include <string>
#include <string_view>

namespace jscript {

std::string Utf16ToCesu8(std::u16string_view text);
std::u16string Cesu8ToUtf16(std::string_view text);

}  // namespace jscript

#endif  // DULP_SCRIPTENGINES_JSCRIPT_JSTEXT_H
