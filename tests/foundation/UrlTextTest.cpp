// URL pieces: the authority's split at the last '@', percent-decoding and
// the removal of dot segments, with RFC 3986's own examples.
#include <gtest/gtest.h>

#include <string>

#include "foundation/UrlText.h"

namespace {

// The userinfo runs to the last '@', so the '@' inside "u:s3cr@SECRET" stays in it. A bracketed
// IPv6 host keeps its brackets and its colons do not start a port, while an unclosed "[::1" is all
// host. hasPort tells "host:" (an empty port) apart from "host".
TEST(UrlTextTest, SplitAuthorityTable) {
  const struct {
    const char* authority;
    bool hasUserinfo;
    const char* userinfo;
    const char* host;
    bool hasPort;
    const char* port;
  } cases[] = {
      {"host", false, "", "host", false, ""},
      {"host:81", false, "", "host", true, "81"},
      {"u:p@host:81", true, "u:p", "host", true, "81"},
      {"u:s3cr@SECRET@127.0.0.1:9", true, "u:s3cr@SECRET", "127.0.0.1", true, "9"},
      {"@host", true, "", "host", false, ""},
      {"host:", false, "", "host", true, ""},
      {":81", false, "", "", true, "81"},
      {"[::1]", false, "", "[::1]", false, ""},
      {"u@[::1]:8080", true, "u", "[::1]", true, "8080"},
      {"[::1", false, "", "[::1", false, ""},
      {"", false, "", "", false, ""},
  };
  for (const auto& c : cases) {
    const UrlAuthority a = SplitAuthority(c.authority);
    EXPECT_EQ(a.hasUserinfo, c.hasUserinfo) << c.authority;
    EXPECT_EQ(a.userinfo, c.userinfo) << c.authority;
    EXPECT_EQ(a.host, c.host) << c.authority;
    EXPECT_EQ(a.hasPort, c.hasPort) << c.authority;
    EXPECT_EQ(a.port, c.port) << c.authority;
  }
  // The authority ends at the first '/', '?' or '#', so "u:p@h:1/path" gives 7.
  EXPECT_EQ(AuthorityLength("u:p@h:1/path"), 7u);
  EXPECT_EQ(AuthorityLength("h?q"), 1u);
  EXPECT_EQ(AuthorityLength("h#f"), 1u);
  EXPECT_EQ(AuthorityLength("h:1"), 3u);
}

TEST(UrlTextTest, PercentDecodeTable) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"p%40ss", "p@ss"}, {"%3a%3A", "::"}, {"100%", "100%"}, {"%4", "%4"},
      {"%zz", "%zz"},     {"%%41", "%A"},   {"", ""},         {"plain", "plain"},
  };
  for (const auto& c : cases) {
    const std::string in(c.in);
    // Decoding never lengthens the text, so an output as long as the input is enough. resize then
    // trims it to the length PercentDecode returns.
    std::string out(in.size(), '\0');
    // A '%' without two hex digits after it is copied as it is: in "%%41" the first '%' stays and
    // "%41" decodes to 'A'.
    out.resize(PercentDecode(in, out.data()));
    EXPECT_EQ(out, c.out) << c.in;
  }
}

// A ".." that would climb above the root is dropped, so "/../../top" gives "/top". A trailing "."
// or ".." keeps its slash, and segments that only begin with dots, or are empty, stay.
TEST(UrlTextTest, RemoveDotSegmentsTable) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      // RFC 3986 section 5.2.4's own two examples.
      {"/a/b/c/./../../g", "/a/g"},
      {"mid/content=5/../6", "mid/6"},
      {"/x/y/../up", "/x/up"},
      {"/x/./y", "/x/y"},
      {"/x/y/.", "/x/y/"},
      {"/x/y/..", "/x/"},
      {"/../../top", "/top"},
      {"/a//b", "/a//b"},
      {"/a/..b/.c", "/a/..b/.c"},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveDotSegments(c.in), c.out) << c.in;
}

}  // namespace
