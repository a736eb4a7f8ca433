// Redirects: where a Location leads, the path a follow-up asks for, and the
// redirect loop against the Python peer's HTTP mode (follow-up texts byte
// for byte, the follow limit, the method change, results, counts and log).
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "RequestFixture.h"
#include "include/dulpcore.h"
#include "testlang/ParamNode.h"
#include "vuser/Redirects.h"

namespace {

using namespace requesttest;

struct SplitCase {
  const char* location;
  int32_t scheme;
  const char* host;
  int32_t port;
  bool portValid;
  const char* rest;
};

TEST(RedirectLocationTest, SplitTable) {
  const std::vector<SplitCase> cases = {
      {"http://example.com/a?b=1", 1, "example.com", 80, true, "/a?b=1"},
      {"HTTPS://Example.com:8443/x", 2, "Example.com", 8443, true, "/x"},
      {"https://h.example", 2, "h.example", 443, true, ""},
      {"http://h.example:81", 1, "h.example", 81, true, ""},
      {"http://h:81abc/p", 1, "h", 81, true, "/p"},
      {"http://h\\p", 1, "h", 80, true, "\\p"},
      {"https://h:/p", 2, "h", 443, true, "/p"},
      {"http://h:65535/", 1, "h", 65535, true, "/"},
      {"http://h:0/p", 1, "h", 0, false, "/p"},
      {"http://h:65536/p", 1, "h", 65536, false, "/p"},
      {"http://h:99999999999999999999/p", 1, "h", 65536, false, "/p"},
      {"http:///p", 1, "", 80, true, "/p"},
      {"http://h?x=1", 1, "h", 80, true, "?x=1"},
      {"http://h#top", 1, "h", 80, true, "#top"},
      // User information ends at the last '@' and is dropped.
      {"http://u:p@ss@h:82/x", 1, "h", 82, true, "/x"},
      // A network path: its own host on the scheme of the request; port 0
      // stands for that scheme's port.
      {"//127.0.0.1:8081/other", 3, "127.0.0.1", 8081, true, "/other"},
      {"//h.example", 3, "h.example", 0, true, ""},
      {"http://[::1]/x", 1, "[::1]", 80, true, "/x"},
      {"http://[::1]:81/x", 1, "[::1]", 81, true, "/x"},
      {"/abs/path?q", 0, "", 0, true, "/abs/path?q"},
      {"next.html", 0, "", 0, true, "next.html"},
      {"ftp://x/y", 0, "", 0, true, "ftp://x/y"},
      {"", 0, "", 0, true, ""},
  };
  for (const SplitCase& c : cases) {
    const RedirectTarget t = SplitLocation(c.location, std::strlen(c.location));
    EXPECT_EQ(t.scheme, c.scheme) << c.location;
    EXPECT_EQ(t.host, c.host) << c.location;
    EXPECT_EQ(t.port, c.port) << c.location;
    EXPECT_EQ(t.portValid, c.portValid) << c.location;
    EXPECT_EQ(t.rest, c.rest) << c.location;
  }
}

// Every form a Location takes, resolved against the referrer as RFC 3986
// section 5.2 resolves a reference against its base.
TEST(RedirectLocationTest, PathTable) {
  const struct {
    const char* location;
    const char* referrer;
    const char* path;
  } cases[] = {
      // Relative paths go into the referrer's directory.
      {"next.html", "http://h/a/b/page.asp", "/a/b/next.html"},
      {"next.html", "https://h:8443/a/page", "/a/next.html"},
      {"n.html", "http://h/a/b?x=/c/", "/a/n.html"},
      {"n.html", "http://h", "/n.html"},
      {"n.html", "", "/n.html"},
      {"n.html", "short", "/n.html"},
      // Dot segments go, and ".." stops at the root.
      {"../up", "http://h/x/y/dots", "/x/up"},
      {"./same", "http://h/x/y/dots", "/x/y/same"},
      {"../../../top", "http://h/x/y/dots", "/top"},
      {"/a/./b/../c", "http://h/x/", "/a/c"},
      {"http://h/x/../y", "http://other/", "/y"},
      // A query alone keeps the referrer's path.
      {"?x=1", "http://h/dir/page", "/dir/page?x=1"},
      {"?x=1", "http://h/dir/page?old=2", "/dir/page?x=1"},
      {"?x=1", "http://h", "/?x=1"},
      // A request target has no fragment.
      {"/next#part", "http://h/a", "/next"},
      {"#part", "http://h/a/b", "/a/b"},
      {"rel?q=1#f", "http://h/a/b", "/a/rel?q=1"},
      // An authority without a path asks for the root.
      {"http://h", "http://h/a/b", "/"},
      {"http://h?x=1", "http://h/a/b", "/?x=1"},
      {"//127.0.0.1:81/other", "http://h/dir/page", "/other"},
      // An empty Location asks for the root, and blanks become '+'.
      {"", "http://h/a/b", "/"},
      {"/x y/z", "http://h/a/", "/x+y/z"},
      {"a b", "http://h/d/", "/d/a+b"},
      {"?q=a b", "http://h/d/p", "/d/p?q=a+b"},
  };
  for (const auto& c : cases) {
    const RedirectTarget target = SplitLocation(c.location, std::strlen(c.location));
    EXPECT_EQ(RedirectPath(target, c.referrer), c.path) << c.location << " from " << c.referrer;
  }
}

std::unique_ptr<ParamNode> Param(const char* name, const char* value) {
  return MakeLiteralParam(name, value);
}

char* Text(const std::string& text) {
  char* buffer = DynBufAlloc(static_cast<int32_t>(text.size()));
  DynBufAppend(&buffer, text.data(), static_cast<int32_t>(text.size()));
  return buffer;
}

std::string Redirect(const std::string& location, const std::string& extra = "",
                     const char* status = "302 Found") {
  return std::string("HTTP/1.1 ") + status + "\r\nLocation: " + location + "\r\n" + extra +
         "Content-Length: 5\r\n\r\nmoved";
}

// The redirect loop as the page request runs it: the first response is put
// in place, then HandleResponse reads it and follows what it asks for.
class RedirectLoopTest : public UserFixture {
 protected:
  static constexpr int32_t kFirstTime = 777;

  void SetUp() override {
    UserFixture::SetUp();
    DynBufAppendStr(&user.lastPage, "before");
  }
  void TearDown() override {
    page.FreeStrings();
    UserFixture::TearDown();
  }
  void Serve(const std::vector<std::pair<std::string, std::vector<std::string>>>& routes) {
    ASSERT_TRUE(peer.Start(routes)) << peer.Log();
    page.port = peer.port();
    page.keepalive = 1;
  }
  // Runs the loop after a first response `first` to a request for `uri`.
  int32_t Run(const std::string& first, const char* uri = "/start", int32_t image = 0) {
    user.referrer = Base() + uri;
    DynBufClear(user.response);
    DynBufAppend(&user.response, first.data(), static_cast<int32_t>(first.size()));
    status = 0;
    ReadStatus(first);
    RequestOutcome outcome;
    outcome.result = kFirstTime;
    outcome.status = status;
    user.HandleResponse(&page, image != 0, "127.0.0.1", peer.port(), false, outcome);
    status = outcome.status;
    reason = outcome.reason;
    return outcome.result;
  }
  void ReadStatus(const std::string& first) { status = std::atoi(first.c_str() + 9); }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(peer.port()); }
  std::string Host() const { return "Host: 127.0.0.1:" + std::to_string(peer.port()) + "\r\n"; }
  // The follow-up's fixed headers: Host and the Referrer it names itself.
  std::string Heads(const std::string& path) const {
    return Host() + "Referrer: " + Base() + path + "\r\n";
  }

  HttpPeer peer;
  CPage page;
  int32_t status = 0;
  std::string reason;  // the loop's reason for the page's failure
};

TEST_F(RedirectLoopTest, AbsoluteThenRelativeLocation) {
  Serve({{"/a/b/page.asp", {Reply({Send(Redirect("next.html", "Set-Cookie: sid=abc\r\n"))})}},
         {"/a/b/next.html", {Reply({Send(Ok("done"))})}}});
  const int32_t result = Run(Redirect(Base() + "/a/b/page.asp"));
  EXPECT_GE(result, kFirstTime);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(peer.Request(0), "GET /a/b/page.asp HTTP/1.1\r\n" + Heads("/a/b/page.asp") +
                                 "Connection: Keep-Alive\r\n\r\n");
  // The cookie of the first follow-up's response goes with the second.
  EXPECT_EQ(peer.Request(1), "GET /a/b/next.html HTTP/1.1\r\n" + Heads("/a/b/next.html") +
                                 "Cookie: sid=abc\r\nConnection: Keep-Alive\r\n\r\n");
  EXPECT_STREQ(user.lastPage, "done");
  EXPECT_EQ(user.referrer, Base() + "/a/b/next.html");
  EXPECT_EQ(settings.statusCounts[302], 1);
  EXPECT_EQ(settings.statusCounts[200], 1);
  EXPECT_EQ(settings.requestsIssued, 0);
  EXPECT_EQ(user.pagesMade, 0);
  // Both follow-ups went over one kept connection.
  EXPECT_EQ(peer.Accepts(), 1);
}

// What the server is asked for, Location by Location: the forms RFC 3986
// resolves beside those that always worked, each from the page it answers.
TEST_F(RedirectLoopTest, LocationFormsTable) {
  Serve({{"*", {Reply({Send(Ok("done"))})}}});
  const std::string port = std::to_string(peer.port());
  const struct {
    std::string location;
    const char* from;
    const char* target;
  } cases[] = {
      {"//127.0.0.1:" + port + "/other", "/dir/page", "/other"},
      {"?x=1", "/dir/page", "/dir/page?x=1"},
      {"/next#part", "/dir/page", "/next"},
      {"../up", "/x/y/dots", "/x/up"},
      {Base() + "/abs?q=1#f", "/dir/page", "/abs?q=1"},
      {"/root/p", "/dir/page", "/root/p"},
      {"next.html", "/dir/page", "/dir/next.html"},
      {"/a b", "/dir/page", "/a+b"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_GE(Run(Redirect(c.location), c.from), kFirstTime);
    EXPECT_EQ(peer.Request(k++), std::string("GET ") + c.target + " HTTP/1.1\r\n" +
                                     Heads(c.target) + "Connection: Keep-Alive\r\n\r\n");
  }
  // One request per Location, and no other.
  EXPECT_FALSE(peer.HasRequest(k));
}

TEST_F(RedirectLoopTest, FollowUpOnAKeptConnectionClosedUnderItIsSentAgain) {
  // The second follow-up goes out on the first one's kept connection, which
  // the server closes on reading it: it is sent once more on a new one.
  Serve({{"/a", {Reply({Send(Redirect("/b"))})}},
         {"/b", {Reply({Close()}), Reply({Send(Ok("done"))})}}});
  EXPECT_GE(Run(Redirect(Base() + "/a")), kFirstTime);
  EXPECT_EQ(status, 200);
  EXPECT_STREQ(user.lastPage, "done");
  EXPECT_EQ(peer.Request(1), peer.Request(2));
  EXPECT_EQ(peer.Accepts(), 2);
}

TEST_F(RedirectLoopTest, HostOnlyLocationAsksForTheRoot) {
  Serve({{"/", {Reply({Send(Ok("root"))})}}});
  EXPECT_GE(Run(Redirect(Base())), 0);
  EXPECT_EQ(peer.Request(0), "GET / HTTP/1.1\r\n" + Heads("/") + "Connection: Keep-Alive\r\n\r\n");
  EXPECT_STREQ(user.lastPage, "root");
}

// A chain may take eleven follow-ups to its final answer. One that still
// asks for a redirect after the eleventh never got one: the page fails, and
// the twelfth Location is not requested.
TEST_F(RedirectLoopTest, ChainLimitTable) {
  const struct {
    const char* name;
    const char* first;  // the Location of the first response
    const char* last;   // the last path requested: the eleventh follow-up
    int32_t status;     // the status of its answer
  } cases[] = {
      {"eleven then a page", "/c11/r1", "/c11/r11", 200},
      {"twelve chained", "/c12/r1", "/c12/r11", 302},
      {"302 to itself", "/self302", "/self302", 302},
      {"301 to itself", "/self301", "/self301", 301},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> routes = {
      {"/self302", {Reply({Send(Redirect("/self302"))})}},
      {"/self301", {Reply({Send(Redirect("/self301", "", "301 Moved Permanently"))})}}};
  // /cN/r1 to /cN/rN-1 redirect to the next, /cN/rN answers.
  for (const int length : {11, 12}) {
    const std::string chain = "/c" + std::to_string(length) + "/r";
    for (int k = 1; k <= length; ++k) {
      const std::string reply = k < length ? Redirect(chain + std::to_string(k + 1)) : Ok("final");
      routes.push_back({chain + std::to_string(k), {Reply({Send(reply)})}});
    }
  }
  Serve(routes);
  int sent = 0;
  for (const auto& c : cases) {
    DynBufClear(user.lastPage);
    DynBufAppendStr(&user.lastPage, "before");
    const int32_t result = Run(Redirect(c.first));
    sent += kMaxRedirectFollowUps;
    const std::string line = "GET " + std::string(c.last) + " ";
    EXPECT_EQ(peer.Request(sent - 1).compare(0, line.size(), line), 0) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    if (c.status == 200) {
      EXPECT_GE(result, kFirstTime) << c.name;
      EXPECT_STREQ(user.lastPage, "final") << c.name;
    } else {
      EXPECT_EQ(result, PAGE_RESULT_HTTP_ERROR) << c.name;
      EXPECT_EQ(reason, "more than 11 redirects") << c.name;
      EXPECT_STREQ(user.lastPage, "before") << c.name;
    }
  }
  EXPECT_FALSE(peer.HasRequest(sent));
  EXPECT_EQ(settings.statusCounts[301] + settings.statusCounts[302], 3 * 11 + 10);
  // The reason stands in the user's log, once per failed page.
  const std::string log = LogText();
  size_t named = 0;
  for (size_t at = log.find("more than 11 redirects.\r\n"); at != std::string::npos;
       at = log.find("more than 11 redirects.\r\n", at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, 3u);
}

// Whether a request text holds a control byte other than the CR LF that
// ends its lines.
bool HoldsStrayControlByte(const std::string& request) {
  for (size_t i = 0; i < request.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(request[i]);
    const bool lineEnd = (c == '\r' && i + 1 < request.size() && request[i + 1] == '\n') ||
                         (c == '\n' && i > 0 && request[i - 1] == '\r');
    if ((c < 0x20 || c == 0x7F) && !lineEnd) return true;
  }
  return false;
}

// A Location with a control byte in it is refused whether it comes in the
// first response or in a follow-up's: the page fails, and nothing of it
// goes out, neither in a request line nor in a referrer. A bare LF ends the
// header line as any line end does: what follows is a header of its own.
TEST_F(RedirectLoopTest, LocationWithControlBytesIsRefused) {
  using namespace std::string_literals;
  const struct {
    const char* name;
    std::string location;
  } cases[] = {
      {"bare CR", "/a b\rX-Injected: yes"s},
      {"CR at the end", "/a\r"s},
      {"NUL", "/a\0X-Injected: yes"s},
      {"tab", "/a\tb"s},
      {"escape", "/a\x1b[31m"s},
      {"DEL", "/a\x7f"s},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> routes;
  for (size_t i = 0; i < std::size(cases); ++i) {
    routes.push_back({"/hop" + std::to_string(i), {Reply({Send(Redirect(cases[i].location))})}});
  }
  routes.push_back({"/a", {Reply({Send(Ok("split"))})}});
  Serve(routes);
  int sent = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // In the first response: nothing is sent at all.
    EXPECT_EQ(Run(Redirect(c.location)), PAGE_RESULT_HTTP_ERROR) << c.name;
    EXPECT_EQ(reason, "invalid Location") << c.name;
    EXPECT_EQ(user.referrer, Base() + "/start") << c.name;
    EXPECT_FALSE(peer.HasRequest(sent)) << c.name;
    // In a follow-up's response, read by the exchange: only the hop went.
    const std::string hop = "/hop" + std::to_string(i);
    EXPECT_EQ(Run(Redirect(hop)), PAGE_RESULT_HTTP_ERROR) << c.name;
    EXPECT_EQ(reason, "invalid Location") << c.name;
    EXPECT_EQ(status, 302) << c.name;
    EXPECT_EQ(user.referrer, Base() + hop) << c.name;
    EXPECT_EQ(peer.Request(sent).compare(0, hop.size() + 5, "GET " + hop + " "), 0) << c.name;
    ++sent;
    EXPECT_FALSE(peer.HasRequest(sent)) << c.name;
  }
  EXPECT_NE(LogText().find("invalid Location.\r\n"), std::string::npos);
  // A bare LF splits the line: the Location is "/a", the rest a header.
  EXPECT_GE(Run(Redirect("/a\nX-Injected: yes")), kFirstTime);
  EXPECT_STREQ(user.lastPage, "split");
  for (int k = 0; k <= sent; ++k) {
    const std::string request = peer.Request(k);
    EXPECT_FALSE(HoldsStrayControlByte(request)) << request;
    EXPECT_EQ(request.find("Injected"), std::string::npos) << request;
  }
}

TEST_F(RedirectLoopTest, PostFollowUpByRedirectType) {
  Serve({{"*", {Reply({Send(Ok("x"))})}}});
  page.method = 1;
  page.localParams = Param("q", "1");
  settings.redirecttype = 0;
  EXPECT_GE(Run(Redirect("/get")), 0);
  EXPECT_EQ(peer.Request(0), "GET /get HTTP/1.1\r\n" + Heads("/get") + "Connection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(page.method, 1);
  settings.redirecttype = 1;
  EXPECT_GE(Run(Redirect("/post")), 0);
  EXPECT_EQ(peer.Request(1), "POST /post HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: 3\r\n" + Heads("/post") + "Connection: Keep-Alive\r\n\r\nq=1");
  EXPECT_EQ(page.method, 1);
}

TEST_F(RedirectLoopTest, ContentTemplateStaysPost) {
  Serve({{"/svc2", {Reply({Send(Ok("x"))})}}});
  page.content = Text("");
  page.headerText = Text("Content-Type: text/xml\r\n");
  page.localParams = Param("pcontent", "<x/>");
  settings.redirecttype = 0;
  EXPECT_GE(Run(Redirect("/svc2")), 0);
  EXPECT_EQ(peer.Request(0), "POST /svc2 HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: 4\r\n" +
                                 Heads("/svc2") + "Connection: Keep-Alive\r\n\r\n<x/>");
}

TEST_F(RedirectLoopTest, SameLocationAgainIsAskedByGet) {
  Serve({{"/loop", {Reply({Send(Redirect("/LOOP"))}), Reply({Send(Ok("end"))})}},
         {"/LOOP", {Reply({Send(Ok("end"))})}}});
  page.method = 1;
  page.localParams = Param("a", "1");
  settings.redirecttype = 1;
  EXPECT_GE(Run(Redirect("/loop")), 0);
  EXPECT_EQ(peer.Request(0).compare(0, 11, "POST /loop "), 0) << peer.Request(0);
  EXPECT_EQ(peer.Request(1).compare(0, 10, "GET /LOOP "), 0) << peer.Request(1);
  EXPECT_EQ(page.method, 1);
}

TEST_F(RedirectLoopTest, ResponsesThatAreNotFollowed) {
  Serve({{"*", {Reply({Send(Ok("never"))})}}});
  // noredir: the 302's body is the page.
  settings.noredir = 1;
  EXPECT_EQ(Run(Redirect("/x")), kFirstTime);
  EXPECT_STREQ(user.lastPage, "moved");
  // A 302 without a Location is final too.
  settings.noredir = 0;
  EXPECT_EQ(Run("HTTP/1.1 302 Found\r\nContent-Length: 4\r\n\r\nstay"), kFirstTime);
  EXPECT_STREQ(user.lastPage, "stay");
  // A 200 with a Location is not a redirect.
  EXPECT_EQ(Run("HTTP/1.1 200 OK\r\nLocation: /x\r\n\r\nplain"), kFirstTime);
  EXPECT_STREQ(user.lastPage, "plain");
  EXPECT_FALSE(peer.HasRequest(0));
}

TEST_F(RedirectLoopTest, FollowUpStatusDecidesTheResult) {
  Serve({{"/missing", {Reply({Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")})}},
         {"/auth", {Reply({Send("HTTP/1.1 401 No\r\nContent-Length: 0\r\n\r\n")})}},
         {"/garbage", {Reply({Send("HTTP/1.1 abc\r\n\r\n"), Close()})}}});
  EXPECT_EQ(Run(Redirect("/missing")), -2);
  EXPECT_EQ(status, 404);
  EXPECT_EQ(reason, "HTTP status 404");
  EXPECT_EQ(settings.statusCounts[404], 1);
  EXPECT_GE(Run(Redirect("/auth")), kFirstTime);
  EXPECT_EQ(status, 401);
  EXPECT_EQ(reason, "");
  EXPECT_EQ(Run(Redirect("/garbage")), -2);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(reason, "no HTTP status line in the response");
  EXPECT_EQ(settings.statusCounts[0], 1);
  EXPECT_STREQ(user.lastPage, "before");
}

TEST_F(RedirectLoopTest, SumOfRedirectTimes) {
  Serve({{"/slow", {Reply({Sleep(60), Send(Ok("late"))})}}});
  settings.sumredirecttime = 0;
  EXPECT_EQ(Run(Redirect("/slow")), kFirstTime);
  settings.sumredirecttime = 1;
  EXPECT_GE(Run(Redirect("/slow")), kFirstTime + 50000);
}

TEST_F(RedirectLoopTest, ImageRequestKeepsReferrerAndLastPage) {
  Serve({{"/img2", {Reply({Send(Ok("GIF89a"))})}}});
  const int32_t result = Run(Redirect("/img2"), "/page", 1);
  EXPECT_GE(result, 0);
  // The images' loop gives the page's referrer back to the next page
  // (Walk.ImageThatRedirectsLeavesThePagesReferrer).
  EXPECT_STREQ(user.lastPage, "before");
  EXPECT_EQ(settings.statusCounts[200], 0);
  // The follow-up carries no image Accept line.
  EXPECT_EQ(peer.Request(0).find("Accept:"), std::string::npos);
}

TEST_F(RedirectLoopTest, ThroughAPlainProxy) {
  Serve({{"/next", {Reply({Send(Ok("proxied"))})}}});
  std::snprintf(settings.proxy, sizeof settings.proxy, "http://u:p@127.0.0.1:%d", peer.port());
  EXPECT_GE(Run(Redirect("/next")), 0);
  // Absolute form, Proxy-Connection, and no credentials on a follow-up.
  EXPECT_EQ(peer.Request(0), "GET " + Base() + "/next HTTP/1.1\r\n" + Heads("/next") +
                                 "Proxy-Connection: Keep-Alive\r\n\r\n");
}

TEST_F(RedirectLoopTest, HttpVersionZeroAndCustomLines) {
  Serve({{"/v0", {Reply({Send(Ok("old"))})}}});
  settings.httpver = 0;
  page.keepalive = 0;
  page.customText = Text("X-Own: 1\r\n");
  EXPECT_GE(Run(Redirect("/v0")), 0);
  EXPECT_EQ(peer.Request(0), "GET /v0 HTTP/1.0\r\n" + Heads("/v0") + "X-Own: 1\r\n\r\n");
}

TEST_F(RedirectLoopTest, LogOfAFollowUp) {
  Serve({{"/logged", {Reply({Send(Ok("fine"))})}}});
  settings.log = 2;
  EXPECT_GE(Run(Redirect("/logged")), 0);
  const std::string log = LogText();
  const std::string request = "GET /logged HTTP/1.1\r\n" + Heads("/logged") +
                              "Connection: Keep-Alive\r\n\r\n";
  const std::string connecting =
      "\r\nConnecting to remote host: 127.0.0.1:" + std::to_string(peer.port()) + "...\r\n";
  EXPECT_EQ(log, connecting + "\r\nRedirect:\r\n" + request + "\r\nResponse:\r\n" + Ok("fine") +
                     "\r\n");
}

TEST_F(RedirectLoopTest, FailedFollowUps) {
  Serve({{"*", {Reply({Send(Ok("x"))})}}});
  page.method = 1;
  settings.redirecttype = 0;
  // A port nobody listens on: the connect fails.
  const int closedPort = nettest::FreePort();
  EXPECT_EQ(Run(Redirect("http://127.0.0.1:" + std::to_string(closedPort) + "/x")), -1);
  EXPECT_EQ(reason, "a redirect from 127.0.0.1 could not be followed: cannot connect to 127.0.0.1:" +
                        std::to_string(closedPort) + " (connection refused)");
  EXPECT_EQ(page.method, 1);
  std::string log = LogText();
  const std::string target = "127.0.0.1:" + std::to_string(closedPort);
  EXPECT_NE(log.find("\r\nConnecting to remote host: " + target + "...\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Failed to connect to remote host (err=0x274d connection refused): " +
                     target + ".\r\n"),
            std::string::npos)
      << log;
  // A port out of range and a host too long for any resolver are refused
  // before anything is sent.
  EXPECT_EQ(Run(Redirect("http://127.0.0.1:70000/x")), -1);
  EXPECT_NE(LogText().find("Failed to connect to remote host (err=0x2741 address not available): "
                           "127.0.0.1:65536.\r\n"),
            std::string::npos);
  const std::string longHost(300, 'h');
  EXPECT_EQ(Run(Redirect("http://" + longHost + "/x")), -1);
  EXPECT_NE(LogText().find("Failed to resolve hostname: " + longHost + ".\r\n"), std::string::npos);
  // An IPv6 literal is named as written, and why it is not followed.
  EXPECT_EQ(Run(Redirect("http://[::1]/x")), -1);
  EXPECT_EQ(reason, "a redirect from 127.0.0.1 could not be followed: its Location names the IPv6 "
                    "literal [::1], and IPv6 literals are not supported");
  EXPECT_NE(LogText().find("Failed to resolve hostname: [::1] (IPv6 literals are not supported).\r\n"),
            std::string::npos);
  EXPECT_FALSE(peer.HasRequest(0));
  EXPECT_STREQ(user.lastPage, "before");
}

}  // namespace

// The whole page request with its redirects and cookies.
class RedirectPageTest : public RedirectLoopTest {};

TEST_F(RedirectPageTest, PageRequestFollowsAndSendsCookies) {
  Serve({{"/start", {Reply({Send(Redirect("/a/next", "Set-Cookie: sid=1; path=/\r\n"))})}},
         {"/a/next", {Reply({Send(Ok("final page", "Set-Cookie: k=v\r\n"))})}},
         {"/again", {Reply({Send(Ok("second"))})}}});
  std::strcpy(settings.server, "127.0.0.1");
  page.uri = strdup("/start");
  page.failRegex = nullptr;
  const RequestOutcome outcome = user.RequestPage(&page);
  EXPECT_GE(outcome.result, 0);
  EXPECT_EQ(outcome.status, 200);
  EXPECT_STREQ(user.lastPage, "final page");
  EXPECT_EQ(peer.Request(1), "GET /a/next HTTP/1.1\r\n" + Heads("/a/next") +
                                 "Cookie: sid=1\r\nConnection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(settings.requestsIssued, 1);
  EXPECT_EQ(user.pagesMade, 1);
  EXPECT_EQ(settings.statusCounts[302], 1);
  EXPECT_EQ(settings.statusCounts[200], 1);
  // The next page carries both cookies and the referrer of the follow-up.
  CPage again;
  again.uri = strdup("/again");
  again.port = peer.port();
  again.keepalive = 1;
  EXPECT_GE(user.RequestPage(&again).result, 0);
  EXPECT_EQ(peer.Request(2), "GET /again HTTP/1.1\r\n" + Heads("/a/next") +
                                 "Cookie: sid=1;k=v\r\nConnection: Keep-Alive\r\n\r\n");
  again.FreeStrings();
  EXPECT_EQ(peer.Accepts(), 1);
}
