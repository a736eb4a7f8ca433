/*
 * Table tests for the in-place text readers SplitKeyValue, UnescapeCommas, ReadArgumentAt,
 * ReadArgument and CutLine. Each literal is first copied into a writable buffer, because
 * SplitKeyValue and CutLine write NULs into the text they are given. Each case checks both the
 * piece that was cut off and where reading resumes: ReadArgumentAt returns the next index, while
 * ReadArgument and CutLine return a pointer. Loops over the results show how a caller walks a list
 * by feeding each result back in.
 */
#include "foundation/TextReaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(SplitKeyValueTest, Cases) {
  struct Case {
    const char* line;
    const char* key;
    const char* value;
  } cases[] = {
      {"uri = /x", "uri", " /x"},  // leading blanks of the value stay
      {"novalue", "novalue", ""},
      {"a=b=c", "a", "b=c"},
      {"=v", "", "v"},
      {"   =v", "", "v"},
      {"k\t=v", "k\t", "v"},  // a tab is not a blank here
      {"k =", "k", ""},
  };
  // Blanks before the '=' are dropped from the key, so "   =v" gives an empty key, but a tab is
  // kept. A line without '=' becomes the whole key with an empty value.
  for (const Case& c : cases) {
    // The copy takes the terminating NUL too, so line.data() still reads as a string after the
    // split ends the key.
    std::vector<char> line(c.line, c.line + std::strlen(c.line) + 1);
    char* value = SplitKeyValue(line.data());
    EXPECT_STREQ(line.data(), c.key) << c.line;
    EXPECT_STREQ(value, c.value) << c.line;
  }
}

TEST(UnescapeCommasTest, Cases) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a%2cb", "a,b"}, {"a%2Cb", "a%2Cb"}, {"x%2", "x%2"},     {"", ""},
      {"%2c%2c", ",,"}, {"%%2cc", "%,c"},   {"%2c2c", ",2c"},
  };
  // Only the lowercase "%2c" becomes ','. In "%%2cc" the first '%' is copied as it is and the next
  // three bytes decode. "%2c2c" gives ",2c" because the output is not scanned again.
  for (const Case& c : cases) {
    char out[32];
    UnescapeCommas(c.in, out);
    EXPECT_STREQ(out, c.out) << c.in;
    // Passing one buffer as both source and destination must give the same result as a separate
    // output.
    char inPlace[32];
    std::strcpy(inPlace, c.in);
    UnescapeCommas(inPlace, inPlace);
    EXPECT_STREQ(inPlace, c.out) << c.in << " in place";
  }
}

// For "\"x,y\" , z)", the quote closes at index 4, then the blank, comma and blank are skipped, so
// the next index is 8. After "\"x\"),y" exactly one ')' is skipped, giving 4, which points at the
// ','.
TEST(ReadArgumentAtTest, Cases) {
  struct Case {
    const char* text;
    int32_t position;
    const char* arg;
    int32_t next;
  } cases[] = {
      {"a,b)", 0, "a", 2},
      {"a,b)", 2, "b", 4},
      {"\"x,y\" , z)", 0, "x,y", 8},  // spaces and commas after the quote
      {"\"x\"),y", 0, "x", 4},         // then one ")"
      {"\"a\\\"b\"", 0, "a\"b", 6},    // \" is a quote
      {"\"a\\b\"", 0, "a\\b", 5},      // any other backslash stays
      {"\"open", 0, "open", 5},        // no closing quote: to the end
      {" v)", 0, " v", 3},             // blanks kept
      {"a)b,c", 0, "a)b", 4},          // runs to the first comma of the rest
      {"tail", 0, "tail", 4},
      {"a%2cb,c", 0, "a,b", 6},
      {"\"p%2cq\"", 0, "p,q", 7},
  };
  for (const Case& c : cases) {
    // ReadArgumentAt takes no output size, so out is sized to the whole text plus its NUL.
    std::vector<char> out(std::strlen(c.text) + 1);
    EXPECT_EQ(ReadArgumentAt(c.text, c.position, out.data()), c.next) << c.text;
    EXPECT_STREQ(out.data(), c.arg) << c.text;
  }
}

TEST(ReadArgumentAtTest, ReadsAWholeList) {
  const char* text = "first, \"sec,ond\" ,third)";
  std::vector<std::string> args;
  char out[64];
  // The walk stops at the NUL or at the ')' that closes the list, and the guard bounds it at 10
  // reads.
  for (int32_t pos = 0, guard = 0; text[pos] != '\0' && text[pos] != ')' && guard < 10; ++guard) {
    pos = ReadArgumentAt(text, pos, out);
    args.push_back(out);
  }
  // A quote that follows a blank does not open a quoted argument, so the comma inside it splits
  // the text and the quote characters stay in the pieces.
  EXPECT_EQ(args, (std::vector<std::string>{"first", " \"sec", "ond\" ", "third"}))
      << "a quote after a blank is plain text";
  args.clear();
  text = "first,\"sec,ond\" ,third)";
  for (int32_t pos = 0, guard = 0; text[pos] != '\0' && text[pos] != ')' && guard < 10; ++guard) {
    pos = ReadArgumentAt(text, pos, out);
    args.push_back(out);
  }
  EXPECT_EQ(args, (std::vector<std::string>{"first", "sec,ond", "third"}));
}

// Unlike ReadArgumentAt, leading blanks are skipped ("   x)" gives "x"). At most outSize-1
// characters are stored and the rest is handed back unread: with outSize 1 the argument is empty
// and the rest is all of "abc".
TEST(ReadArgumentTest, Cases) {
  struct Case {
    const char* text;
    int32_t outSize;
    const char* arg;
    const char* rest;
  } cases[] = {
      {" \"a,b\" ,c", 256, "a,b", "c"},
      {"\"\",x", 256, "", "x"},
      {"abcdef,", 4, "abc", "def,"},  // the rest is left for the next read
      {"   x)", 256, "x", ""},
      {"a)b", 256, "a", "b"},          // ends at the first ")"
      {"\"a\\\\b\\\"c\"", 256, "a\\b\"c", ""},
      {"\"ab\\", 256, "ab", ""},      // a trailing backslash is dropped
      {"\"q\"  )z", 256, "q", "z"},
      {"v%2cw", 256, "v,w", ""},
      {"abc", 1, "", "abc"},
  };
  for (const Case& c : cases) {
    // The '#' fill shows that the argument is NUL-terminated within outSize bytes.
    std::vector<char> out(static_cast<size_t>(c.outSize), '#');
    const char* rest = ReadArgument(c.text, out.data(), c.outSize);
    EXPECT_STREQ(out.data(), c.arg) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
}

TEST(ReadArgumentTest, OverLongArgumentContinuesInTheNextRead) {
  const char* p = "abcdef,g";
  char out[4];
  // With 4 bytes, "abc" fills out and the rest is "def,g". The second read takes "def" and steps
  // over the ','. The third reads "g" and leaves p at the terminator.
  p = ReadArgument(p, out, sizeof out);
  EXPECT_STREQ(out, "abc");
  p = ReadArgument(p, out, sizeof out);
  EXPECT_STREQ(out, "def");
  p = ReadArgument(p, out, sizeof out);
  EXPECT_STREQ(out, "g");
  EXPECT_EQ(*p, '\0');
}

// A CR LF pair is taken as one line end, but two LFs or two CRs are two line ends, so one empty
// line comes back each time.
TEST(CutLineTest, Cases) {
  struct Case {
    const char* text;
    const char* line;
    const char* next;
  } cases[] = {
      {"abc\r\ndef", "abc", "def"},
      {"abc\ndef", "abc", "def"},
      {"abc\rdef", "abc", "def"},  // a lone CR ends the line and blanks nothing
      {"\r\n\r\n", "", "\r\n"},
      {"\n\nx", "", "\nx"},
      {"\r\rx", "", "\rx"},
  };
  for (const Case& c : cases) {
    std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
    char* next = CutLine(text.data());
    EXPECT_STREQ(text.data(), c.line) << c.text;
    EXPECT_STREQ(next, c.next) << c.text;
  }
}

TEST(CutLineTest, AtTheTerminatorReturnsItsPosition) {
  char text[] = "last";
  char* next = CutLine(text);
  EXPECT_EQ(next, text + 4);
  EXPECT_STREQ(text, "last");
  // Cutting at the terminator returns the same pointer, so a caller must test for the empty string
  // or it loops forever.
  EXPECT_EQ(CutLine(next), next);
}

TEST(CutLineTest, HeaderWalkWithoutEmptyLineStaysInBounds) {
  // A walker that stops at an empty line, over text lacking one.
  std::vector<char> text;
  const char* src = "HTTP/1.1 200 OK\r\nA: 1\rB: 2\nC: 3";
  text.assign(src, src + std::strlen(src) + 1);
  std::vector<std::string> lines;
  char* p = text.data();
  for (int guard = 0; *p != '\0' && guard < 10; ++guard) {
    char* next = CutLine(p);
    // An empty line marks the end of the headers. The mixed CR LF, CR and LF endings all split.
    if (*p == '\0') break;
    lines.push_back(p);
    p = next;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"HTTP/1.1 200 OK", "A: 1", "B: 2", "C: 3"}));
  // The walk ends on the terminating NUL, the last byte of the vector, and never reads past it.
  EXPECT_EQ(p, text.data() + text.size() - 1);
}

}  // namespace
