/*
 * Table-driven checks of both conversions between byte strings and UTF-16. They cover the
 * terminator counted under -1, a zero room asking for the needed size, a too-small buffer failing
 * outright, and invalid or cut sequences being replaced or refused. They also check which code
 * pages and flags are turned away.
 */
#include "platform/com/CodePages.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

struct ToWideCase {
  const char* what;
  UINT codePage;
  DWORD flags;
  std::string bytes;
  int byteCount;  // -1: up to the NUL, else bytes.size()
  int room;       // output size; 0 asks for the size
  int answer;
  std::u16string wide;  // what was written, when answer > 0 and room > 0
};

TEST(CodePages, MultiByteToWideChar) {
  // With -1 the answer counts the terminator: "abc" needs 4 units, so room 4 fits exactly and room
  // 3 returns 0.
  const ToWideCase cases[] = {
      {"nul-terminated counts the nul", CP_ACP, MB_PRECOMPOSED, "abc", -1, 8, 4,
       std::u16string(u"abc\0", 4)},
      {"size query", CP_ACP, 0, "abc", -1, 0, 4, u""},
      {"exact fit", CP_OEMCP, 0, "abc", -1, 4, 4, std::u16string(u"abc\0", 4)},
      {"one short fails, no truncation", CP_ACP, 0, "abc", -1, 3, 0, u""},
      {"counted, no terminator", CP_ACP, 0, "abc", 3, 3, 3, u"abc"},
      {"two-byte letter", CP_ACP, 0, "\xC3\xA9", 2, 4, 1, u"\u00E9"},
      {"four bytes make a pair", CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, 4, 2, u"\U0001F600"},
      {"pair needs two units", CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, 1, 0, u""},
      {"bad byte replaced", CP_ACP, 0, "a\xFF" "b", 3, 4, 3, u"a\uFFFDb"},
      {"bad byte refused", CP_ACP, MB_ERR_INVALID_CHARS, "a\xFF" "b", 3, 4, 0, u""},
      {"overlong nul refused", CP_ACP, MB_ERR_INVALID_CHARS, "\xC0\x80", 2, 4, 0, u""},
      {"encoded surrogate refused", CP_ACP, MB_ERR_INVALID_CHARS, "\xED\xA0\x80", 3, 4, 0, u""},
      {"cut sequence replaced", CP_ACP, 0, "\xE2\x82", 2, 4, 2, u"\uFFFD\uFFFD"},
      {"unknown code page", 1252, 0, "abc", -1, 8, 0, u""},
      {"unknown flag", CP_ACP, 0x100, "abc", -1, 8, 0, u""},
      {"empty input", CP_ACP, 0, "", 0, 8, 0, u""},
  };
  for (const ToWideCase& c : cases) {
    SCOPED_TRACE(c.what);
    char16_t out[8] = {};
    // Only the sign of byteCount is used; a counted case always passes all of bytes, so "empty
    // input" passes 0 and gets 0.
    int count = c.byteCount < 0 ? -1 : static_cast<int>(c.bytes.size());
    int n = MultiByteToWideChar(c.codePage, c.flags, c.bytes.c_str(), count,
                                c.room > 0 ? out : nullptr, c.room);
    EXPECT_EQ(n, c.answer);
    // Output is compared only when something was written; failures and size queries check just the
    // count.
    if (n > 0 && c.room > 0) {
      EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), c.wide);
    }
  }
}

TEST(CodePages, ConversionStopsAtTheFirstNul) {
  const char text[] = "ab\0cd";
  char16_t out[8];
  // With -1, scanning stops at the first NUL: "ab" plus the terminator gives 3.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, -1, out, 8), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 5, out, 8), 5);  // counted: NUL kept
}

struct ToBytesCase {
  const char* what;
  UINT codePage;
  std::u16string wide;
  int wideCount;
  int room;
  int answer;
  std::string bytes;
};

TEST(CodePages, WideCharToMultiByte) {
  // A lone surrogate of either kind becomes the same three replacement bytes; the size query
  // answers 6 counting the terminator, so room 5 fails.
  const ToBytesCase cases[] = {
      {"nul-terminated", CP_OEMCP, u"abc", -1, 8, 4, std::string("abc\0", 4)},
      {"size query", CP_ACP, u"\u00E9t\u00E9", -1, 0, 6, ""},
      {"one short fails", CP_OEMCP, u"\u00E9t\u00E9", -1, 5, 0, ""},
      {"pair to four bytes", CP_UTF8, u"\U0001F600", 2, 4, 4, "\xF0\x9F\x98\x80"},
      {"lone high surrogate", CP_ACP, std::u16string(1, u'\xD800'), 1, 4, 3, "\xEF\xBF\xBD"},
      {"lone low surrogate", CP_ACP, std::u16string(1, u'\xDC00') + u"x", 2, 4, 4,
       "\xEF\xBF\xBDx"},
      {"unknown code page", 437, u"abc", -1, 8, 0, ""},
  };
  for (const ToBytesCase& c : cases) {
    SCOPED_TRACE(c.what);
    char out[8] = {};
    int n = WideCharToMultiByte(c.codePage, 0, c.wide.c_str(), c.wideCount,
                                c.room > 0 ? out : nullptr, c.room, nullptr, nullptr);
    EXPECT_EQ(n, c.answer);
    if (n > 0 && c.room > 0) {
      EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.bytes);
    }
  }
}

TEST(CodePages, WideCharToMultiByteRefusesDefaultCharacters) {
  char out[8];
  BOOL used = 7;
  // A default character, a used-default flag, or any nonzero flags value each make the call fail
  // with 0.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a", -1, out, 8, "?", nullptr), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a", -1, out, 8, nullptr, &used), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 1, u"a", -1, out, 8, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace platform
