// CSession::RequestPage: one HTTP request of a virtual user, from the proxy
// choice to the content check, over the request path that its redirect
// follow-ups share (vuser/RequestPath.h).
//
// The order is binding: the connection is set up (connect, proxy handshake,
// SSL) before any request parameter is evaluated, so a request that cannot
// connect consumes no counter value and no random number.
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "include/dulpcore.h"
#include "patterns/CRegex.h"
#include "platform/Atomic.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"
#include "vuser/RequestPath.h"
#include "vuser/Resend.h"
#include "vuser/ResponseClass.h"
#include "vuser/TakenConnection.h"

namespace {

// Room of the working texts that the settings can see, terminators included.
constexpr size_t kResolvedPathSize = 1024;
constexpr size_t kLatestHostSize = 512;
constexpr size_t kReferrerMax = 511;

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// Copies text into out of `size` bytes, cut to fit, always terminated.
void CopyCut(char* out, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// One page request's own working values besides the plan.
struct PageRequest {
  ConnectionPlan plan;
  // A copy of the latest host when the page has no server of its own: the
  // redirect follow-ups rewrite lastHost while the request still names it.
  char latestHost[kLatestHostSize] = {};
  char resolvedPath[kResolvedPathSize] = {};
};

// The host a page goes to: its own server, else the latest host, else the
// server setting.
const char* PageHost(const CSession& user, const CPage& page, PageRequest& pageRequest) {
  if (HasText(page.server)) return page.server;
  if (user.lastHost.empty()) return user.testSet->server;
  CopyCut(pageRequest.latestHost, sizeof pageRequest.latestHost, user.lastHost.c_str());
  return pageRequest.latestHost;
}

// The request line's path: a dynamic one resolved (or the uri setting in
// its place), else the page's uri or "/".
const char* ResolvePath(CSession& user, CPage* page, const char* lastPageText,
                        PageRequest& pageRequest) {
  if (page->uri == nullptr || page->uri[0] != '$') return HasText(page->uri) ? page->uri : "/";
  if (user.ResolveDynamicUrl(page, lastPageText, pageRequest.resolvedPath) == 0) {
    CopyCut(pageRequest.resolvedPath, sizeof pageRequest.resolvedPath, user.testSet->uri);
  }
  // The resolver appends the path to the request as well; the request text
  // is written whole afterwards.
  DynBufClear(user.request);
  return pageRequest.resolvedPath;
}

// The referrer that the user's next request carries; a text too long for
// it leaves the old one. Written into the referrer's own storage.
void UpdateReferrer(CSession& user, const ConnectionPlan& plan, const char* path) {
  const bool omitPort = plan.secure ? plan.port == 443 : plan.port == 80;
  char port[16];
  size_t portLength = 0;
  if (!omitPort) {
    port[0] = ':';
    portLength = static_cast<size_t>(std::to_chars(port + 1, port + sizeof port, plan.port).ptr -
                                     port);
  }
  const char* scheme = plan.secure ? "https://" : "http://";
  const size_t length =
      std::strlen(scheme) + std::strlen(plan.host) + portLength + std::strlen(path);
  if (length > kReferrerMax) return;
  user.referrer.assign(scheme).append(plan.host).append(port, portLength).append(path);
}

// Whether the content check fails the page's text.
bool FailsContentCheck(const CPage& page, const char* text) {
  RegexMatch matches[10];
  int32_t count = 10;
  const bool matched = page.failRegex->Match(text, matches, &count) != 0;
  return page.failNegate == 0 ? matched : page.failNegate == 1 && !matched;
}

// The request over the taken connection, into outcome: what it has got so
// far stays there when building or reading runs out of memory.
void RunRequest(CSession& user, CPage* page, const RequestOptions& options,
                PageRequest& pageRequest, TakenConnection& connection, RequestOutcome& outcome) {
  CTestSet& settings = *user.testSet;
  ConnectionPlan& plan = pageRequest.plan;
  const bool image = options.image;
  const bool reused = connection.get()->IsOpen() != 0;
  if (!SetUpConnection(user, connection.get(), plan)) {
    // Closed even when a proxy refused on an open socket: never kept.
    connection.Drop();
    outcome.result = PAGE_RESULT_NETWORK_ERROR;
    outcome.reason.swap(plan.failure);
    return;
  }

  // The parameters are evaluated only now that the connection stands.
  const char* lastPageText = LastPageText(user, image);
  DynBufClear(user.request);
  DynBufClear(user.body);
  user.BuildParameters(page, lastPageText);
  const char* path = ResolvePath(user, page, lastPageText, pageRequest);
  const bool post = page->method == 1 || page->content != nullptr;
  RequestText text;
  text.post = post;
  text.path = path;
  text.joinQuery = !post;
  text.omitZeroPort = true;
  text.keepAlive = page->keepalive;
  text.authorization = true;
  text.authValue = options.authValue;
  text.forServer = options.forServer;
  text.image = image;
  AppendRequestText(user, *page, plan, text);
  if (settings.httpver == 0) page->keepalive = 0;
  if (!image) UpdateReferrer(user, plan, path);

  if (!image) {
    ++user.pagesMade;
    platform::InterlockedIncrement(&settings.requestsIssued);
  }
  ExchangeStep step;
  step.kind = ExchangeKind::kPage;
  step.reused = reused;
  // A leg of an NTLM handshake carries its token: it belongs to this
  // connection and is never sent again on another.
  step.resendable = !post && options.authValue == nullptr;
  step.keepAlive = page->keepalive;
  step.image = image;
  outcome = Exchange(user, connection, plan, step);
  if (outcome.result < 0) return;

  // A 401 or 407 goes back to the caller, which decides (an authentication
  // handshake may follow); a failed status is named by the classification.
  if (ClassifyResponse(outcome) != ResponseClass::kReadOn) return;
  // Cookies and Location; a 301 or 302 is followed from here, and the final
  // response's body becomes the last page.
  user.HandleResponse(page, image, plan.host, plan.port, plan.secure, outcome);
  if (outcome.result < 0 || IsAuthStatus(outcome.status)) return;
  if (!image && page->failRegex != nullptr &&
      FailsContentCheck(*page, LastPageText(user, image))) {
    outcome.result = PAGE_RESULT_CONTENT_FAILED;
    outcome.reason = page->failNegate != 0 ? "the content check found no match"
                                           : "the content check matched";
  }
}

}  // namespace

RequestOutcome CSession::RequestPage(CPage* page, const RequestOptions& options) {
  // An NTLM leg goes on with the page that its first request began.
  if (!options.image && options.authValue == nullptr) BeginPage();
  PageRequest pageRequest;
  ConnectionPlan& plan = pageRequest.plan;
  const bool secure = page->secure != 0 ? page->secure == 2 : testSet->secure != 0;
  PlanConnection(*this, PageHost(*this, *page, pageRequest), page->port, secure,
                 SetUpReport::kKeepNotes, plan);
  if (!options.image) {
    pageHost.assign(plan.host);
    pagePort = plan.port;
    pageSecure = plan.secure;
  }
  RequestOutcome outcome;
  outcome.result = PAGE_RESULT_NETWORK_ERROR;
  const ConnectionRoute route = plan.Route();
  CConnection* opened = OpenConnection(plan.connectHost, plan.connectPort, route);
  if (opened == nullptr) {
    outcome.reason = std::string("cannot resolve host ") + plan.connectHost;
    return outcome;
  }
  TakenConnection connection(*this, opened, route);
  try {
    RunRequest(*this, page, options, pageRequest, connection, outcome);
  } catch (const std::bad_alloc&) {
    // Out of memory while building or reading: the request fails like a
    // broken one, and the connection is dropped by its holder.
    outcome.result = PAGE_RESULT_NETWORK_ERROR;
    outcome.reason = "out of memory";
  }
  return outcome;
}
