// The host hears of the first failed page of each class in a run, with the
// page and the reason, and of no later one of that class.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../engine/MessageCapture.h"
#include "vuser/WalkFixture.h"

namespace {

using walktest::Connections;
using walktest::Moved;
using walktest::Ok;
using walktest::Reply;
using walktest::ServerError;
using walktest::TestSetBuilder;

TEST(FailureNotice, OncePerClassAndRunWithPageAndReason) {
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({ServerError(), Reply("200 OK", "Error here"),
                                             ServerError()})));
  const int closedPort = nettest::FreePort();
  TestSetBuilder b;
  b.AddPage("home", closedPort);
  b.AddPage("list", peer.port());
  CPage& cart = b.AddPage("cart", peer.port());
  std::string check = "$fail=/Error/";
  PageLineContext context;
  ASSERT_EQ(cart.ParsePageLine(check.data(), context), 1);
  b.Test("home");
  b.Test("list");
  b.Test("cart");
  b.set.requests = 3;
  MessageCapture messages;
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  const std::string closed = "127.0.0.1:" + std::to_string(closedPort);
  EXPECT_EQ(messages.Take(),
            (std::vector<std::string>{"page 'home': cannot connect to " + closed +
                                          " (connection refused)",
                                      "page 'list': HTTP status 500",
                                      "page 'cart': the content check matched"}));
  for (int j = 0; j < 3; ++j) EXPECT_EQ(b.Timing(0, 0, j), PAGE_RESULT_NETWORK_ERROR) << j;
  // A new run tells again (the peer now answers 500 to every request).
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  EXPECT_EQ(messages.Take(),
            (std::vector<std::string>{"page 'home': cannot connect to " + closed +
                                          " (connection refused)",
                                      "page 'list': HTTP status 500"}));
}

TEST(FailureNotice, ImagesComeFromThePagesPortAndTheirFirstFailureIsNamed) {
  // The page and its images on a port other than 80: an address that begins
  // with "/" goes to the page's own server and port. Two images fail; only
  // the first of each class is named, and the page stays a success.
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Reply("200 OK", "page"), Reply("200 OK", "gif"),
                                             ServerError(), ServerError()})));
  const std::string self = "//127.0.0.1:" + std::to_string(peer.port());
  const int closedPort = nettest::FreePort();
  const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort) + "/c.gif";
  TestSetBuilder b;
  CPage& home = b.AddPage("home", peer.port(), "/home");
  for (const std::string& url : {std::string("/b.gif"), self + "/x.gif", std::string("/y.gif"),
                                 closed}) {
    home.images.push_back(strdup(url.c_str()));
  }
  b.Test("home");
  MessageCapture messages;
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  const char* lines[] = {"GET /home ", "GET /b.gif ", "GET /x.gif ", "GET /y.gif "};
  for (int i = 0; i < 4; ++i) {
    nettest::PeerCapture c = peer.Capture(i);
    ASSERT_TRUE(c.found) << i;
    EXPECT_EQ(c.received.rfind(lines[i], 0), 0u) << c.received;
  }
  EXPECT_GE(b.Timing(0, 0, 0), 0);
  EXPECT_EQ(messages.Take(),
            (std::vector<std::string>{
                "image '" + self + "/x.gif' of page 'home': HTTP status 500",
                "image '" + closed + "' of page 'home': cannot connect to 127.0.0.1:" +
                    std::to_string(closedPort) + " (connection refused)"}));
}

TEST(FailureNotice, RedirectToAMissingPageIsNamedByItsStatus) {
  // The page's 302 leads to a 404: the notice names the 404, as it does for
  // a page answered 404 at once.
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections({Moved("/gone"), Reply("404 Not Found", "gone")})));
  TestSetBuilder b;
  b.AddPage("old", peer.port(), "/old");
  b.Test("old");
  MessageCapture messages;
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  EXPECT_EQ(messages.TakeOne(), "page 'old': HTTP status 404");
  EXPECT_EQ(b.Timing(0, 0, 0), PAGE_RESULT_HTTP_ERROR);
  nettest::PeerCapture followUp = peer.Capture(1);
  ASSERT_TRUE(followUp.found);
  EXPECT_EQ(followUp.received.rfind("GET /gone ", 0), 0u) << followUp.received;
}

TEST(FailureNotice, UnresolvedHostIsNamed) {
  TestSetBuilder b;
  CPage& page = b.AddPage("home", 80);
  free(page.server);
  page.server = strdup("no-such-host.invalid");
  b.Test("home");
  MessageCapture messages;
  ASSERT_TRUE(b.Prepare());
  b.RunUser();
  EXPECT_EQ(messages.TakeOne(), "page 'home': cannot resolve host no-such-host.invalid");
  EXPECT_EQ(b.Timing(0, 0, 0), PAGE_RESULT_NETWORK_ERROR);
}

TEST(FailureNotice, MatchThatGivesUpIsNamedOncePerPatternAndRun) {
  // Four pages whose check or extraction cannot finish: the host hears of
  // each pattern once a run, besides the first failure's line.
  const std::string body = std::string(30, 'a') + " Error";
  std::vector<std::string> replies(8, Reply("200 OK", body));
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections(replies)));
  TestSetBuilder b;
  CPage& check = b.AddPage("check", peer.port());
  CPage& grab = b.AddPage("grab", peer.port());
  std::string checkLine = "$fail=/(a+)+b|Error/";
  std::string grabLine = "$exportvar=v,/(a+)+c|(E)rror/,$1";
  PageLineContext context;
  ASSERT_EQ(check.ParsePageLine(checkLine.data(), context), 1);
  ASSERT_EQ(grab.ParsePageLine(grabLine.data(), context), 1);
  b.Test("check");
  b.Test("grab");
  b.set.requests = 4;
  MessageCapture messages;
  const std::string checked = "the check /(a+)+b|Error/ gave up after 10000000 steps";
  const std::vector<std::string> once = {
      checked, "page 'check': " + checked,
      "the extraction of 'v' by /(a+)+c|(E)rror/ gave up after 10000000 steps, its variable is "
      "left empty"};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(b.Prepare());
    b.RunUser();
    EXPECT_EQ(messages.Take(), once);
  }
}

TEST(FailureNotice, ExtractionThatFindsNothingIsNamedOncePerRuleAndRun) {
  // Two iterations of two pages whose responses hold nothing that the
  // extractions look for: each rule is named once a run on stderr and every
  // time in the user's log; the pages succeed and send what each kind leaves.
  std::vector<std::string> replies(8, Reply("200 OK", "nothing here"));
  nettest::PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Connections(replies)));
  nettest::TempDir logs;
  TestSetBuilder b;
  const std::string text =
      "[general]\nserver=127.0.0.1\nport=" + std::to_string(peer.port()) +
      "\nrequests=2\nlog=1\nprojectname=grab\nlogdir=" + logs.path() +
      "\n[home]\n$uri=/home\n$exportvar=session,/sid=(\\d+)/,$1\n"
      "[form]\n$uri=/form\ncsrf=$Hidden(csrf)\nsid=$UrlParam(sid)\n"
      "item=$RegExp(/item=(\\d+)/,$1)\nf=$rxname(/name=\"(f_\\w+)\"/,$1),yes\n"
      "[testseq]\nhome\nform\n";
  ASSERT_EQ(b.set.ParseText("", text.c_str()), 1);
  const std::vector<std::string> once = {
      "the extraction of 'session' by /sid=(\\d+)/ found nothing; its variable is removed",
      "the extraction of 'csrf' by $Hidden found nothing; its variable is empty",
      "the extraction of 'sid' by $UrlParam found nothing; its variable is empty",
      "the extraction of 'item' by $RegExp /item=(\\d+)/ found nothing; its value is empty",
      "the extraction of 'f' by $rxname /name=\"(f_\\w+)\"/ found nothing; it is sent under its "
      "own name with an empty value",
  };
  MessageCapture messages;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(b.Prepare());
    b.RunUser();
    EXPECT_EQ(messages.Take(), once);
    for (int j = 0; j < 2; ++j) {
      for (int k = 0; k < 2; ++k) EXPECT_GE(b.Timing(0, k, j), 0) << k << " " << j;
    }
    const std::string log = nettest::ReadFile(logs.File("grab-1x2-user1.log"));
    for (const std::string& line : once) {
      size_t count = 0;
      for (size_t at = log.find(line + "\n"); at != std::string::npos;
           at = log.find(line + "\n", at + 1)) {
        ++count;
      }
      EXPECT_EQ(count, 2u) << line << "\n" << log;
    }
  }
  nettest::PeerCapture form = peer.Capture(1);
  ASSERT_TRUE(form.found);
  EXPECT_EQ(form.received.rfind("GET /form?csrf=&sid=&item=&f= ", 0), 0u) << form.received;
}

}  // namespace
