// A user's cookies as the servers receive them: a plain HTTP peer and one
// over TLS set cookies per path, and each request's Cookie header is read
// from what the peer captured. Deletes by Max-Age and by Expires, a cookie
// restored in its place, the attributes that are no cookies, and a Secure
// cookie that goes over TLS only.
#include <cstring>
#include <string>
#include <vector>

#include "RequestFixture.h"

namespace {

using namespace requesttest;

struct CookieStep {
  const char* what;
  bool overTls;                         // the TLS peer, else the plain one
  std::string received;                 // the Cookie line the peer got, "" for none
  std::vector<std::string> setCookies;  // what the answer sets
};

using CookiePeerTest = PeerPageFixture;

TEST_F(CookiePeerTest, WhatTheServersReceive) {
  const char* kEpoch = "Thu, 01 Jan 1970 00:00:00 GMT";
  const std::vector<CookieStep> steps = {
      {"a first request carries no cookies",
       false,
       "",
       {"a=1", "b=2; SameSite=Lax", "c=3; Priority=High; samesite=None", "d=4; Expires=soon",
        "e=5; Expires=Tue, 31 Dec 2999 23:59:59 GMT; Path=/"}},
      {"SameSite and Priority are not cookies; an unreadable or future Expires keeps",
       false,
       "Cookie: a=1;b=2;c=3;d=4;e=5",
       {std::string("a=; Expires=") + kEpoch, "b=2; Max-Age=0", "c=3; Max-Age=-1",
        "e=5; expires=Thursday, 01-Jan-70 00:00:00 GMT"}},
      {"Expires in the past (two date forms), Max-Age 0 and -1 delete", false, "Cookie: d=4",
       {"b=back"}},
      {"restored in its place, before d; sent over TLS too", true, "Cookie: b=back;d=4",
       {"s=1; Secure; HttpOnly"}},
      {"a Secure cookie goes over TLS", true, "Cookie: b=back;d=4;s=1", {}},
      {"and not over plain HTTP", false, "Cookie: b=back;d=4", {}},
      {"it was kept: over TLS again it goes", true, "Cookie: b=back;d=4;s=1", {}},
  };
  std::vector<std::pair<std::string, std::vector<std::string>>> routes;
  for (size_t i = 0; i < steps.size(); ++i) {
    std::string lines;
    for (const std::string& line : steps[i].setCookies) lines += "Set-Cookie: " + line + "\r\n";
    routes.push_back({"/" + std::to_string(i), {Reply({Send(Ok("ok", lines))})}});
  }
  HttpPeer plain;
  HttpPeer tls;
  ASSERT_TRUE(plain.Start(routes)) << plain.Log();
  ASSERT_TRUE(tls.Start(routes, 0, "https")) << tls.Log();
  int plainRequests = 0;
  int tlsRequests = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    const CookieStep& step = steps[i];
    SCOPED_TRACE(step.what);
    HttpPeer& peer = step.overTls ? tls : plain;
    page.FreeStrings();
    page.uri = strdup(("/" + std::to_string(i)).c_str());
    page.port = peer.port();
    page.secure = step.overTls ? 2 : 1;
    page.keepalive = 1;
    const RequestOutcome outcome = user.RequestPage(&page);
    ASSERT_GE(outcome.result, 0) << LogText() << peer.Log();
    ASSERT_EQ(outcome.status, 200);
    const std::string request = peer.Request(step.overTls ? tlsRequests++ : plainRequests++);
    ASSERT_NE(request.find("GET /" + std::to_string(i) + " "), std::string::npos) << request;
    EXPECT_EQ(nettest::HeaderLine(request, "Cookie"), step.received);
  }
}

TEST_F(CookiePeerTest, InterimAnswersSetNoCookies) {
  // Interim answers are read past with their headers, as browsers do: only
  // the final answer's cookies are kept and go to the server again.
  const std::string interim =
      "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1\r\n\r\n"
      "HTTP/1.1 103 Early Hints\r\nSet-Cookie: hint=2\r\nLink: </a.css>\r\n\r\n";
  HttpPeer peer;
  ASSERT_TRUE(peer.Start({{"/set", {Reply({Send(interim + Ok("ok", "Set-Cookie: final=3\r\n"))})}},
                          {"/next", {Reply({Send(Ok("ok"))})}}}))
      << peer.Log();
  for (const char* uri : {"/set", "/next"}) {
    page.FreeStrings();
    page.uri = strdup(uri);
    page.port = peer.port();
    page.secure = 1;
    page.keepalive = 1;
    const RequestOutcome outcome = user.RequestPage(&page);
    ASSERT_GE(outcome.result, 0) << LogText() << peer.Log();
    ASSERT_EQ(outcome.status, 200);
  }
  EXPECT_EQ(nettest::HeaderLine(peer.Request(0), "Cookie"), "");
  EXPECT_EQ(nettest::HeaderLine(peer.Request(1), "Cookie"), "Cookie: final=3");
}

}  // namespace
