// Turning Perl's error texts into one script error: a description and the
// line of the script that Perl names.
//
// Perl writes a location into most of its messages: " at <file> line <n>."
// at the end of a run-time error, " at <file> line <n>, near "..."" in a
// compile error, and compile errors come several to a message, one a line.
// The engine reports one error per failed script, so the first message is
// taken. Pure functions on text; safe on any thread.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLERRORTEXT_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLERRORTEXT_H
#include <cstdint>
#include <string>
#include <string_view>

// The file name the engine gives the script's text, so that Perl's messages
// say "at script line 3".
inline constexpr std::string_view kPerlScriptFileName = "script";

struct PerlErrorText {
  std::string description;  // one line, without the location of a run-time error
  int32_t line = 0;         // the script's line as Perl gives it; 0 when none
};

// The first message of `message` (Perl's $@), its line in the script file
// `file`, and a description on one line: a run-time error loses its trailing
// " at <file> line <n>." (with any ", <FH> line <m>" Perl adds); a compile
// error keeps its text without its " at <file> line <n>" ("syntax error,
// near ..."). A message that names no line of `file` gives line 0.
PerlErrorText ParsePerlError(std::string_view message, std::string_view file = kPerlScriptFileName);

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLERRORTEXT_H
