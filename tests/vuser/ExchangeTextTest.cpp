// The bounded readers and the page-time arithmetic behind the exchange.
#include <gtest/gtest.h>

#include <cstdint>

#include "vuser/HttpText.h"
#include "vuser/PageTime.h"

namespace {

// The round is turned into one whole multiplier of round × 1000 microseconds, and the time is
// floored to a multiple of it. 10 gives 10000, so 123456 becomes 120000. 0.5 gives 500, so 123000.
// 0.0004 gives 0.4, cut to 0, so there is no flooring. A round of zero or below also leaves the
// time as it is.
TEST(ExchangeTimeTest, FlooringUsesOneWholeMultiplier) {
  struct Case {
    int32_t t;
    double round;
    int32_t want;
  } cases[] = {
      {123456, 10, 120000}, {123456, 0, 123456},  {123456, 0.5, 123000},
      {123456, -3, 123456}, {123456, 0.0004, 123456},  // m = 0: no flooring
      {999, 1, 0},          {123456, 1e12, 0},    {kMaxPageTime, 10, 2147480000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.round);
    EXPECT_EQ(FloorPageTime(c.t, c.round), c.want);
  }
}

TEST(ExchangeTimeTest, ElapsedTimeSaturatesInsteadOfWrapping) {
  // 10000000 ticks per second, so each tick is 100 ns.
  const int64_t f = 10000000;  // 100 ns units
  // 1234567 ticks are 123456.7 microseconds, rounded down.
  EXPECT_EQ(ElapsedMicroseconds(0, 1234567, f), 123456);
  // An end before the start gives 0, not a negative time.
  EXPECT_EQ(ElapsedMicroseconds(100, 50, f), 0);
  // An hour (3600000000 microseconds) does not fit a page time, so the result saturates.
  EXPECT_EQ(ElapsedMicroseconds(0, 3600LL * f, f), kMaxPageTime);  // an hour
  EXPECT_EQ(ElapsedMicroseconds(0, INT64_MAX, f), kMaxPageTime);
  // INT64_MAX ticks at INT64_MAX per second is one second, computed without overflowing the
  // product.
  EXPECT_EQ(ElapsedMicroseconds(0, INT64_MAX, INT64_MAX), 1000000);
  // A frequency of zero gives 0 instead of dividing by it.
  EXPECT_EQ(ElapsedMicroseconds(0, 5, 0), 0);
  EXPECT_EQ(AddPageTimes(2000000000, 2000000000), kMaxPageTime);
  EXPECT_EQ(AddPageTimes(5, 7), 12);
}

// The return value counts the fields read: first the minor version after "HTTP/1.", then the
// status. A field that is not read keeps its old value (7 here). A status too large for 32 bits
// stops at 1, while an unreadable version, "HTTP/2" or lowercase "http" stops at 0.
TEST(ExchangeTextTest, StatusLinesAreReadWithBounds) {
  struct Case {
    const char* line;
    int32_t read;
    int32_t minor;
    int32_t status;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", 2, 1, 200},
      {"HTTP/1.0 404\r\n", 2, 0, 404},
      {"HTTP/1.1 -5 odd\r\n", 2, 1, -5},
      {"HTTP/1.1 99999999999 big\r\n", 1, 1, 7},  // status left as it was
      {"HTTP/1.99999999999 200\r\n", 0, 7, 7},
      {"HTTP/2 200\r\n", 0, 7, 7},
      {"http/1.1 200\r\n", 0, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    int32_t minor = 7, status = 7;
    EXPECT_EQ(ReadStatusLine(c.line, &minor, &status), c.read);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(status, c.status);
  }
}

TEST(ExchangeTextTest, LengthsAndChunkSizes) {
  // Decimal lengths from 0 to 2147483647. Trailing spaces before the CRLF are allowed. Overflow,
  // trailing text, a sign or an empty value give -1.
  EXPECT_EQ(ParseContentLength("123\r\n"), 123);
  EXPECT_EQ(ParseContentLength("0"), 0);
  EXPECT_EQ(ParseContentLength("2147483647 \r\n"), 2147483647);
  EXPECT_EQ(ParseContentLength("2147483648\r\n"), -1);
  EXPECT_EQ(ParseContentLength("12abc\r\n"), -1);
  EXPECT_EQ(ParseContentLength("-1\r\n"), -1);
  EXPECT_EQ(ParseContentLength("\r\n"), -1);
  // Chunk sizes are hex in either case and may carry a ";" extension. A value above 7fffffff, a
  // non-hex value, an empty line or text after a space gives -1.
  EXPECT_EQ(ParseChunkSize("1a\r\n"), 26);
  EXPECT_EQ(ParseChunkSize("FF;name=value\r\n"), 255);
  EXPECT_EQ(ParseChunkSize("0\r\n"), 0);
  EXPECT_EQ(ParseChunkSize("7fffffff\r\n"), 2147483647);
  EXPECT_EQ(ParseChunkSize("80000000\r\n"), -1);
  EXPECT_EQ(ParseChunkSize("zz\r\n"), -1);
  EXPECT_EQ(ParseChunkSize("\r\n"), -1);
  EXPECT_EQ(ParseChunkSize("12 x\r\n"), -1);
}

// "7 ,\t7" shows that spaces and tabs around commas are skipped. An empty member makes the whole
// list invalid, whether it comes first or last.
TEST(ExchangeTextTest, LengthListsAndTransferCodings) {
  // A list of equal lengths is that length; unequal ones conflict; a list
  // with a member that is no number is invalid.
  struct Length {
    const char* value;
    int32_t length;
  } lengths[] = {{"5, 5\r\n", 5},           {"5,5,5", 5},
                 {"7 ,\t7 \r\n", 7},       {"5, 6\r\n", kLengthConflict},
                 {"6,5", kLengthConflict}, {"5,\r\n", kLengthInvalid},
                 {"5, x\r\n", kLengthInvalid}, {",5", kLengthInvalid},
                 {"5, 2147483648", kLengthInvalid}};
  for (const Length& l : lengths) {
    SCOPED_TRACE(l.value);
    EXPECT_EQ(ParseContentLength(l.value), l.length);
  }
  // Only the last coding decides: "chunked, gzip" is not chunked. The name is compared whole and
  // in any case. A trailing empty member is skipped, so "chunked, " is still chunked.
  struct Coding {
    const char* value;
    bool chunked;
  } codings[] = {{"chunked\r\n", true},         {"CHUNKED", true},
                 {"gzip, chunked\r\n", true},   {"gzip,chunked", true},
                 {"deflate ,\tChunked \r\n", true}, {"chunked, \r\n", true},
                 {"chunked, gzip\r\n", false},  {"gzip\r\n", false},
                 {"chunkedx\r\n", false},       {"xchunked", false},
                 {"", false},                    {" , \r\n", false}};
  for (const Coding& c : codings) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(LastCodingIsChunked(c.value), c.chunked);
  }
}

TEST(ExchangeTextTest, BodyStartAfterEitherKindOfEmptyLine) {
  const char crlf[] = "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody";
  const char lf[] = "HTTP/1.1 200 OK\nA: b\n\nbody";
  const char none[] = "HTTP/1.1 200 OK\r\nA: b\r\n";
  // FindBodyStart returns the offset just past the empty line, whether it ends in CRLF or bare LF.
  EXPECT_STREQ(crlf + FindBodyStart(crlf, sizeof crlf - 1), "body");
  EXPECT_STREQ(lf + FindBodyStart(lf, sizeof lf - 1), "body");
  // Without an empty line the offset is the full length, so the body is empty.
  EXPECT_EQ(FindBodyStart(none, sizeof none - 1), static_cast<int32_t>(sizeof none - 1));
  // Header names match in any case. The value starts after the spaces that follow the colon and
  // keeps its line end. A missing header gives nullptr.
  EXPECT_STREQ(HeaderValue("content-LENGTH:   12\r\n", "Content-Length:"), "12\r\n");
  EXPECT_EQ(HeaderValue("Content-Type: x", "Content-Length:"), nullptr);
}

}  // namespace
