// Input shown in a message: control bytes, C1 controls and broken UTF-8
// escaped, readable text left alone, long input cut before a character.
#include <gtest/gtest.h>

#include <string>

#include "foundation/PrintableText.h"

namespace {

TEST(PrintableText, EscapesWhatATerminalCouldObey) {
  struct Case {
    std::string in;
    const char* out;
  } cases[] = {
      {"home=1 & x", "home=1 & x"},
      {"a\tb\r\n", "a\\tb\\r\\n"},
      {std::string("\0\x01\x1b[2J\x7f", 7), "\\x00\\x01\\x1b[2J\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // The C1 control CSI written in UTF-8, and as a raw byte.
      {"\xc2\x9b" "31m \x9b", "\\xc2\\x9b31m \\x9b"},
      // A UTF-16 byte order mark, an overlong "/", a surrogate, a lead byte
      // cut short, a code point past U+10FFFF.
      {"\xff\xfe[", "\\xff\\xfe["},
      {"\xc0\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"\xe2\x82", "\\xe2\\x82"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.out;
}

TEST(PrintableText, LongInputIsCutBeforeACharacter) {
  struct Case {
    std::string in;
    size_t limit;
    const char* out;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 3, "abc..."},
      {"\x01\x02\x03", 2, "\\x01\\x02..."},
      {"a\xc3\xa9z", 2, "a..."},
      {"a\xf0\x9f\x98\x80z", 4, "a..."},
      {"\x80\x80\x80\x80\x80", 2, "\\x80\\x80..."},
  };
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.in, c.limit), c.out) << c.out;
}

}  // namespace
