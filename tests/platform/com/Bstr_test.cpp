/*
 * Checks the string allocator: the lengths it reports, the NUL it puts after the text, how null
 * inputs are handled, and that lengths too large for the prefix are refused.
 */
#include "platform/com/Bstr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform {
namespace {

TEST(Bstr, LengthPrefixAndTerminator) {
  struct Case {
    const char16_t* text;
    UINT length;
    UINT expectLength;
  };
  const char16_t withNul[] = {u'a', 0, u'b'};
  for (const Case& c : {Case{u"abc", UINT32_MAX, 3}, Case{u"", UINT32_MAX, 0},
                        Case{withNul, 3, 3}, Case{u"abcdef", 2, 2}}) {
    // A length of UINT32_MAX in a case selects the NUL-scanning SysAllocString; any other length
    // uses the counted form, which keeps embedded NULs (withNul) and can cut a text short
    // ("abcdef" with 2 gives 2).
    BSTR s = c.length == UINT32_MAX ? SysAllocString(c.text) : SysAllocStringLen(c.text, c.length);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), c.expectLength);
    EXPECT_EQ(SysStringByteLen(s), c.expectLength * 2);
    EXPECT_EQ(std::memcmp(s, c.text, c.expectLength * 2), 0);
    EXPECT_EQ(s[c.expectLength], 0);
    SysFreeString(s);
  }
}

TEST(Bstr, NullTextsAndLimits) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  // A null source with a length gives that many zeroed units plus the terminator, so indexes 0
  // through 4 are all zero.
  BSTR zeroed = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(zeroed[i], 0);
  SysFreeString(zeroed);
  // A byte length that would not fit the 32-bit prefix is refused, not wrapped.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, UINT32_MAX), nullptr);
}

}  // namespace
}  // namespace platform
