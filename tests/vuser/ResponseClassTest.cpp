// What each status means, from the one list of its rules: a table of the
// statuses the engine names, checked for every status from 100 to 599, and
// the same table against the Python peer, which captures whether a page's
// Location was followed.
#include <cstring>
#include <string>
#include <vector>

#include "RequestFixture.h"
#include "include/dulpcore.h"
#include "vuser/ResponseClass.h"

namespace {

using namespace requesttest;

struct StatusRow {
  int32_t status;
  bool interim;        // read past: the final answer follows
  ResponseClass kind;  // of a final answer
  bool followed;       // its Location is followed
  bool body;           // a body follows its header block
};

constexpr ResponseClass kReadOn = ResponseClass::kReadOn;
constexpr ResponseClass kCredentials = ResponseClass::kAsksCredentials;
constexpr ResponseClass kFailed = ResponseClass::kFailed;

// Every status that a rule names; any other one is failed with a body (a
// 1xx other than 101 is interim).
const std::vector<StatusRow>& NamedStatuses() {
  static const std::vector<StatusRow> rows = {
      {100, true, kFailed, false, false},  {101, false, kFailed, false, false},
      {102, true, kFailed, false, false},  {103, true, kFailed, false, false},
      {199, true, kFailed, false, false},  {200, false, kReadOn, false, true},
      {204, false, kFailed, false, false}, {301, false, kReadOn, true, true},
      {302, false, kReadOn, true, true},   {303, false, kFailed, false, true},
      {304, false, kFailed, false, false}, {307, false, kFailed, false, true},
      {308, false, kFailed, false, true},  {401, false, kCredentials, false, true},
      {407, false, kCredentials, false, true},
  };
  return rows;
}

StatusRow RowOf(int32_t status) {
  for (const StatusRow& row : NamedStatuses()) {
    if (row.status == status) return row;
  }
  const bool interim = status >= 100 && status < 200;
  return StatusRow{status, interim, kFailed, false, !interim};
}

TEST(ResponseClassTest, EveryStatusFrom100To599) {
  for (int32_t status = 100; status <= 599; ++status) {
    SCOPED_TRACE(status);
    const StatusRow row = RowOf(status);
    EXPECT_EQ(IsInterimStatus(status), row.interim);
    EXPECT_EQ(HasNoBody(status), !row.body);
    EXPECT_EQ(IsRedirectToFollow(status, true, true), row.followed);
    // Without a Location, or with redirects off, nothing is followed.
    EXPECT_FALSE(IsRedirectToFollow(status, true, false));
    EXPECT_FALSE(IsRedirectToFollow(status, false, true));
    if (row.interim) continue;
    RequestOutcome outcome;
    outcome.result = 1000;
    outcome.status = status;
    EXPECT_EQ(ClassifyResponse(outcome), row.kind);
    if (row.kind == kFailed) {
      EXPECT_EQ(outcome.result, PAGE_RESULT_HTTP_ERROR);
      EXPECT_EQ(outcome.reason, "HTTP status " + std::to_string(status));
    } else {
      EXPECT_EQ(outcome.result, 1000);
      EXPECT_EQ(outcome.reason, "");
    }
  }
}

using StatusPeerTest = PeerPageFixture;

TEST_F(StatusPeerTest, EachNamedStatusAsTheServerSeesIt) {
  // Each answer names a Location and a Content-Length of 4; only an answer
  // with a body sends the 4 bytes (a reader that waited for them from a
  // bodiless one would never end). An interim answer is followed by a 200.
  std::vector<std::pair<std::string, std::vector<std::string>>> routes = {
      {"/landed", {Reply({Send(Ok("landed"))})}}};
  for (const StatusRow& row : NamedStatuses()) {
    const std::string code = std::to_string(row.status);
    std::string answer = "HTTP/1.1 " + code + " Status\r\nLocation: /landed\r\n" +
                         "Content-Length: 4\r\n\r\n" + (row.body ? "body" : "");
    if (row.interim) answer += Ok("final");
    routes.push_back({"/" + code, {Reply({Send(answer)})}});
  }
  HttpPeer peer;
  ASSERT_TRUE(peer.Start(routes)) << peer.Log();
  int requests = 0;
  for (const StatusRow& row : NamedStatuses()) {
    SCOPED_TRACE(row.status);
    page.FreeStrings();
    page.uri = strdup(("/" + std::to_string(row.status)).c_str());
    page.port = peer.port();
    page.secure = 1;
    page.keepalive = 1;
    const RequestOutcome outcome = user.RequestPage(&page);
    ASSERT_NE(peer.Request(requests++), "") << peer.Log();
    // The follow-up, when there is one, was captured before it was answered.
    EXPECT_EQ(peer.HasRequest(requests), row.followed) << LogText();
    if (row.followed) {
      EXPECT_NE(peer.Request(requests++).find("GET /landed "), std::string::npos);
    }
    if (row.interim || row.followed) {
      EXPECT_GE(outcome.result, 0) << outcome.reason;
      EXPECT_EQ(outcome.status, 200);
      EXPECT_STREQ(user.lastPage, row.interim ? "final" : "landed");
    } else if (row.kind == kFailed) {
      EXPECT_EQ(outcome.result, PAGE_RESULT_HTTP_ERROR);
      EXPECT_EQ(outcome.reason, "HTTP status " + std::to_string(row.status));
    } else {
      EXPECT_GE(outcome.result, 0) << outcome.reason;
      EXPECT_EQ(outcome.status, row.status);
    }
  }
}

}  // namespace
