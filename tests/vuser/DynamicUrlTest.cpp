// Dynamic page addresses: "$action", "$href" and "$var".
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "vuser/CSession.h"

namespace {

// Each test gets a session whose testSet points at this fixture's settings and whose variables
// hold "next" as "/from/var" and "empty" as an empty string, so "$var" cases can tell a set value,
// an empty one and a missing one apart.
class DynamicUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user.testSet = &settings;
    *user.variables.FindOrAdd("next") = strdup("/from/var");
    *user.variables.FindOrAdd("empty") = strdup("");
  }
  // Frees the strings the page owns, including the uri that the last Resolve put there.
  void TearDown() override { page.FreeStrings(); }
  // The path resolved for uri against lastPage, or "<none>".
  std::string Resolve(const char* uri, const char* lastPage) {
    // The previous uri is freed before a new one is set, so a test can call Resolve many times on
    // one page without leaking.
    std::free(page.uri);
    page.uri = strdup(uri);
    // The request is reset to exactly "GET " so the check after the call sees only what
    // ResolveDynamicUrl appended.
    DynBufClear(user.request);
    DynBufAppendStr(&user.request, "GET ");
    // The "unchanged" marker lets a zero return be checked to leave the path buffer untouched.
    char path[1024] = "unchanged";
    if (user.ResolveDynamicUrl(&page, lastPage, path) == 0) {
      EXPECT_STREQ(path, "unchanged");
      EXPECT_STREQ(user.request, "GET ");
      return "<none>";
    }
    // On success the resolved path is also appended to the request, directly after "GET ".
    EXPECT_EQ(std::string("GET ") + path, std::string(user.request));
    return path;
  }

  CTestSet settings;
  CSession user;
  CPage page;
};

TEST_F(DynamicUrlTest, Table) {
  struct Case {
    const char* uri;
    const char* page;
    const char* path;
  } cases[] = {
      {"$action", "<form method=post action=\"/login.asp\">", "/login.asp"},
      {"$ACTION", "<FORM ACTION='/up.cgi?a=1'>", "/up.cgi?a=1"},
      {"$action", "<form action=\"http://www.example.com/cgi/run\">", "/cgi/run"},
      {"$action", "<form action=\"https://x.example/a\">", "https://x.example/a"},
      {"$action", "<form action=rel/next.asp method=post>", "rel/next.asp"},
      {"$action", "<form method=post>", "<none>"},
      {"$action", "<form Action=\"/mixed\">", "<none>"},
      {"$href(Next page)", "<p><a class=x href=\"page2.htm\">Next page</a>", "/page2.htm"},
      {"$href(Next)", "<a href='http://h.example/abs/p.htm'>Next</a>", "/abs/p.htm"},
      {"$href(Next)", "<a HREF=/root.htm>Next</a>", "/root.htm"},
      {"$href(Next)", "<a href=\\back.htm>Next</a>", "\\back.htm"},
      {"$href(Missing)", "<a href=\"a.htm\">Next</a>", "<none>"},
      {"$href(Next)", "<b>Next</b>", "<none>"},
      {"$var(next)", "", "/from/var"},
      {"$var(next,/default)", "", "/from/var"},
      {"$var(none,/default)", "", "/default"},
      {"$var(empty,/default)", "", "/default"},
      {"$var(none,)", "", ""},
      {"$var(none)", "", "<none>"},
      {"$var(none", "", "<none>"},
      {"$var(none,/unclosed", "", "<none>"},
      {"$other", "<form action=/x>", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + " on " + c.page);
    // Each case is traced with its uri and page, so a failing row can be told from the others.
    EXPECT_EQ(Resolve(c.uri, c.page), c.path);
  }
}

TEST_F(DynamicUrlTest, LongLinksAreCutToTheirBuffers) {
  std::string page = "<form action=\"/" + std::string(3000, 'a') + "\">";
  // A form action of "/" plus 3000 characters is cut to 1007 characters.
  EXPECT_EQ(Resolve("$action", page.c_str()).size(), 1007u);
  *user.variables.FindOrAdd("long") = strdup(std::string(3000, 'v').c_str());
  // A 3000-character variable is cut to 1023 characters: the 1024-byte path buffer less its
  // terminating NUL.
  EXPECT_EQ(Resolve("$var(long)", "").size(), 1023u);
}

}  // namespace
