/*
 * Checks Base64Encode, Base64Decode and IsBase64, DecodeHtmlAndEscape and FreeIfNotNull. The
 * helpers Encode, Decode and Html size their output from the input length and fill it with marker
 * bytes. After each call they check that the terminator or the boundary lands exactly where it
 * must, so an overrun or a missing NUL fails. Decode and Html pass exact heap copies with no
 * trailing NUL, so any read past the given length leaves the block.
 */
#include "foundation/Base64.h"
#include "foundation/HtmlEscape.h"
#include "foundation/Memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& in) {
  // 4 characters for each 3 input bytes, rounded up, plus one for the NUL: 5 bytes give 8 + 1 = 9.
  std::vector<char> out(4 * ((in.size() + 2) / 3) + 1, '#');
  Base64Encode(reinterpret_cast<const unsigned char*>(in.data()), static_cast<int32_t>(in.size()),
               out.data());
  EXPECT_EQ(out.back(), '\0') << "the terminator lands in the last byte";
  return out.data();
}

// Decodes from a heap copy of exactly `text`'s bytes, with no terminator
// behind them, so that ASan reports any read past the length.
std::string Decode(const std::string& text, int32_t* count = nullptr) {
  // One byte is allocated for an empty input so the pointer is still a valid block.
  std::unique_ptr<char[]> exact(new char[text.size() > 0 ? text.size() : 1]);
  std::memcpy(exact.get(), text.data(), text.size());
  // 3 bytes for each 4 characters, rounded up, plus one byte that must receive the NUL; the 0xAA
  // fill makes a missing NUL visible.
  std::vector<unsigned char> out(3 * ((text.size() + 3) / 4) + 1, 0xAA);
  int32_t n = Base64Decode(exact.get(), static_cast<int32_t>(text.size()), out.data());
  EXPECT_EQ(out[static_cast<size_t>(n)], 0) << "NUL after the decoded bytes";
  if (count) *count = n;
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}

TEST(Base64Test, Rfc4648Vectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {"ab", "YWI="},    {"a", "YQ=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.plain), c.encoded) << c.plain;
    EXPECT_EQ(Decode(c.encoded), c.plain) << c.encoded;
  }
}

TEST(Base64Test, EveryByteValueRoundTripsOnOneLine) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(255 - i);
  // 256 bytes give 4 × 86 = 344 characters.
  std::string text = Encode(all);
  EXPECT_EQ(text.size(), 344u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(Decode(text), all);
  // 60 bytes give exactly 80 characters, with no line break added at any length.
  EXPECT_EQ(Encode(std::string(60, 'z')).size(), 80u);
  // The byte above 127 is encoded from its unsigned value.
  EXPECT_EQ(Encode("user:p\xE4ss"), "dXNlcjpw5HNz");
}

TEST(Base64Test, NegativeOrZeroLengths) {
  char out[8];
  std::memset(out, '#', sizeof out);
  // A negative length encodes nothing but still writes the terminator.
  Base64Encode(reinterpret_cast<const unsigned char*>("abc"), -3, out);
  EXPECT_STREQ(out, "");

  unsigned char bytes[4] = {9, 9, 9, 9};
  // A zero or negative length decodes nothing and writes the NUL at bytes[0].
  EXPECT_EQ(Base64Decode("YWJj", 0, bytes), 0);
  EXPECT_EQ(bytes[0], 0);
  bytes[0] = 9;
  EXPECT_EQ(Base64Decode("YWJj", -1, bytes), 0);
  EXPECT_EQ(bytes[0], 0);
}

TEST(Base64Test, ShortAndIrregularTextsStayInBounds) {
  struct Case {
    const char* text;
    int32_t count;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"YQ", 1, {'a'}},
      {"YWI", 2, {'a', 'b'}},
      {"YWJjZ", 4, {'a', 'b', 'c', 0x67}},  // a lone last character pairs with 255
      {"Y", 1, {0x63}},
      {"YW=j", 1, {'a'}},                   // "=" third: decoding stops
      {"YWJj====", 4, {'a', 'b', 'c', 0xFF}},  // "=" first still writes one byte
      {"Y Q=", 2, {0x63, 0xF4}},            // a blank counts as 255, not skipped
  };
  for (const Case& c : cases) {
    int32_t n = -1;
    std::string got = Decode(c.text, &n);
    EXPECT_EQ(n, c.count) << c.text;
    EXPECT_EQ(std::vector<unsigned char>(got.begin(), got.end()), c.bytes) << c.text;
  }
}

std::string Html(const std::string& in, int32_t outSize = -1) {
  // By default there are 3 output bytes for each input byte plus the NUL, enough if every byte
  // becomes %XX. One extra '#' past outSize catches a write beyond it.
  if (outSize < 0) outSize = static_cast<int32_t>(3 * in.size() + 1);
  std::unique_ptr<char[]> exact(new char[in.size() > 0 ? in.size() : 1]);
  std::memcpy(exact.get(), in.data(), in.size());
  std::vector<char> out(static_cast<size_t>(outSize) + 1, '#');
  DecodeHtmlAndEscape(out.data(), outSize, exact.get(), static_cast<int32_t>(in.size()));
  EXPECT_EQ(out[static_cast<size_t>(outSize)], '#') << "wrote past outSize";
  return out.data();
}

TEST(Base64Test, WellFormedTexts) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"", true},        {"Zg==", true},  {"Zm8=", true},  {"Zm9v", true},  {"Zm9", true},
      {"Zg", true},      {"Z", false},    {"Zg=", false},  {"Z===", false}, {"Zg==Zg==", false},
      {"Zm 9v", false},  {"Zm9v\r\n", false}, {"Zm-v", false}, {"=", false}, {"a+/9", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsBase64(c.text, static_cast<int32_t>(strlen(c.text))), c.valid) << c.text;
}

TEST(DecodeHtmlAndEscapeTest, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a&amp;b", "a%26b"},
      {"&LT;x&Gt;", "%3Cx%3E"},
      {"&quot;&apos;", "%22%27"},
      {"&#65;&#x42;", "AB"},
      {" ", "%20"},
      {"x-y_z.1", "x-y_z.1"},
      {"a&b", "a%26b"},
      {"&#;", "%00"},
      {"\xE9", "%E9"},
      {"&#X41;", "%00"},      // upper-case X reads as decimal: no digits
      {"&#x4a;&#x4A;", "JJ"},
      {"&#321;", "A"},        // 0x141: the low 8 bits
      {"&#1234567890;", "%8790%3B"},  // 7 digits read, the 8th skipped
      {"a&#", "a"},           // "#" as the last byte ends decoding
      {"a&#x", "a"},
      {"&#65", "A"},          // the reference ends with the input
      {"&amp", "%26amp"},     // a name needs its ";" within the input
      {"&nbsp;", "%26nbsp%3B"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Html(c.in), c.out) << '"' << c.in << '"';
}

TEST(DecodeHtmlAndEscapeTest, ReferencesAreMatchedOnlyWithinInLength) {
  // "&amp;" lies in memory, but only its first three bytes are input.
  const char* text = "&amp;";
  char out[16];
  DecodeHtmlAndEscape(out, sizeof out, text, 3);
  EXPECT_STREQ(out, "%26am");
  // With length 4 the reference ends at the end of the input, and "tail" is never read.
  DecodeHtmlAndEscape(out, sizeof out, "&#66;tail", 4);
  EXPECT_STREQ(out, "B");
}

TEST(DecodeHtmlAndEscapeTest, OutputIsCutAtOutSize) {
  struct Case {
    const char* in;
    int32_t outSize;
    const char* out;
  } cases[] = {
      {"  ", 3, "%2"}, {"  ", 2, "%"}, {"  ", 4, "%20"}, {"abc", 1, ""}, {"abc", 3, "ab"},
      {"&amp;x", 4, "%26"},
  };
  for (const Case& c : cases) EXPECT_EQ(Html(c.in, c.outSize), c.out) << c.in << " " << c.outSize;

  char untouched[2] = {'#', '#'};
  // An outSize of zero or less writes nothing, not even a terminator.
  DecodeHtmlAndEscape(untouched, 0, "abc", 3);
  DecodeHtmlAndEscape(untouched, -5, "abc", 3);
  EXPECT_EQ(untouched[0], '#');
  char empty[4];
  // A negative input length gives an empty string.
  DecodeHtmlAndEscape(empty, sizeof empty, "abc", -2);
  EXPECT_STREQ(empty, "");
}

TEST(FreeIfNotNullTest, FreesAndIgnoresNull) {
  // Null is ignored, and a real pointer is released.
  FreeIfNotNull(nullptr);
  FreeIfNotNull(strdup("released"));  // ASan's leak check sees a miss
}

}  // namespace
