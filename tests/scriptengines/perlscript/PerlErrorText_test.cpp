// Perl's error texts to one description and line.
#include <gtest/gtest.h>

#include "scriptengines/perlscript/PerlErrorText.h"

namespace {

struct Case {
  const char* message;
  const char* description;
  int32_t line;
};

TEST(PerlErrorText, TheFirstMessageGivesTheLineAndTheDescription) {
  const Case cases[] = {
      {"boom at script line 3.\n", "boom", 3},
      {"boom at script line 12, <STDIN> line 2.\n", "boom", 12},
      {"boom at script line 4, <$fh> chunk 7.\n", "boom", 4},
      {"syntax error at script line 2, near \"= ;\"\n", "syntax error, near \"= ;\"", 2},
      {"syntax error at script line 2, at EOF\n", "syntax error, at EOF", 2},
      // Several compile errors: the first one.
      {"syntax error at script line 2, near \"= ;\"\nsyntax error at script line 5, near \"= ;\"\n",
       "syntax error, near \"= ;\"", 2},
      // A near text that spans lines stays one message, on one line.
      {"syntax error at script line 3, near \"foo\n  bar\"\nsyntax error at script line 9, at EOF\n",
       "syntax error, near \"foo bar\"", 3},
      {"Can't locate Foo.pm in @INC (you may need to install the Foo module) at script line 1.\n"
       "BEGIN failed--compilation aborted at script line 1.\n",
       "Can't locate Foo.pm in @INC (you may need to install the Foo module)", 1},
      // A location in another file is not the script's line.
      {"oops at /usr/share/perl/5.36/Carp.pm line 100.\n",
       "oops at /usr/share/perl/5.36/Carp.pm line 100.", 0},
      {"plain\n", "plain", 0},
      {"two\nlines\n", "two lines", 0},
      {"", "", 0},
      // The file name must match as a whole word of the location.
      {"x at scripts line 3.\n", "x at scripts line 3.", 0},
      {"x at script line .\n", "x at script line .", 0},
      {"x at script line 99999999999.\n", "x at script line 99999999999.", 0},
  };
  for (const Case& c : cases) {
    PerlErrorText parsed = ParsePerlError(c.message);
    EXPECT_EQ(parsed.description, c.description) << c.message;
    EXPECT_EQ(parsed.line, c.line) << c.message;
  }
}

}  // namespace
