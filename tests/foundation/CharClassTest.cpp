// The character sets of CharClass.h over every byte value, and the prefix and
// equality compares without regard to case.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "foundation/CharClass.h"

namespace {

// Each predicate is tried on all 256 byte values. The members string lists exactly the bytes for
// which it must be true.
TEST(CharClass, EachSetHoldsExactlyItsBytes) {
  struct Case {
    const char* name;
    bool (*test)(char);
    std::string members;
  } cases[] = {
      {"IsAsciiDigit", IsAsciiDigit, "0123456789"},
      {"IsAsciiLetter", IsAsciiLetter,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"},
      {"IsSpaceOrTab", IsSpaceOrTab, " \t"},
      {"IsSpaceTabCrLf", IsSpaceTabCrLf, " \t\r\n"},
      {"IsCSpace", IsCSpace, " \t\n\v\f\r"},
  };
  for (const Case& c : cases) {
    for (int b = 0; b < 256; ++b) {
      // On platforms where char is signed, bytes above 127 become negative chars, which the
      // predicates must handle.
      const char ch = static_cast<char>(b);
      EXPECT_EQ(c.test(ch), c.members.find(ch) != std::string::npos) << c.name << " " << b;
    }
  }
  for (int b = 0; b < 256; ++b) {
    // Control bytes are 0x00–0x1F and 0x7F. LowerAscii adds 32 to 'A'–'Z' only and returns every
    // other byte as it is.
    EXPECT_EQ(IsControlByte(static_cast<char>(b)), b < 0x20 || b == 0x7F) << b;
    const char lower = LowerAscii(static_cast<char>(b));
    const int expected = b >= 'A' && b <= 'Z' ? b + 32 : b;
    EXPECT_EQ(static_cast<unsigned char>(lower), expected) << b;
  }
}

TEST(CharClass, CompareWithoutCase) {
  struct Case {
    std::string_view text;
    std::string_view other;
    bool startsWith;
    bool equals;
  } cases[] = {
      {"Content-Length: 5", "content-length:", true, false},
      {"chunked", "CHUNKED", true, true},
      {"chunk", "chunked", false, false},     // text shorter than the prefix
      {"", "", true, true},
      {"abc", "", true, false},
      {"\xC4x", "\xE4x", false, false},       // only ASCII letters fold
      {"[x", "{x", false, false},             // '[' is not 'Z' + 1 folded
      {std::string_view("a\0b", 3), std::string_view("A\0B", 3), true, true},
  };
  for (const Case& c : cases) {
    // Both compares take lengths from the string_view, so embedded NULs are compared and not
    // treated as ends.
    EXPECT_EQ(StartsWithNoCase(c.text, c.other), c.startsWith) << c.text << " / " << c.other;
    EXPECT_EQ(EqualsNoCase(c.text, c.other), c.equals) << c.text << " / " << c.other;
  }
  // HasText is false for null and for the empty string; a single blank counts as text.
  EXPECT_FALSE(HasText(nullptr));
  EXPECT_FALSE(HasText(""));
  EXPECT_TRUE(HasText(" "));
}

}  // namespace
