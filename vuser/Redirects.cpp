// Redirects: the loop that follows 301 and 302 responses of a page request,
// and one follow-up, which is a complete request of its own over the request
// path that the page request uses (vuser/RequestPath.h): its own proxy
// choice, connection, request text and timed exchange.
#include "vuser/Redirects.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "include/dulpcore.h"
#include "net/CConnection.h"
#include "platform/SocketErrors.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"
#include "vuser/PageTime.h"
#include "vuser/RequestPath.h"
#include "vuser/Resend.h"
#include "vuser/ResponseClass.h"
#include "vuser/TakenConnection.h"

namespace {

// A new referrer is taken only while its tail, its host and 10 stay below.
constexpr size_t kReferrerLimit = 512;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool EndsHost(char c) { return c == ':' || c == '/' || c == '\\'; }

bool BeginsWithNoCase(const char* text, size_t length, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return length >= n && strncasecmp(text, prefix, n) == 0;
}

std::string PortText(int32_t port) {
  std::string text = std::to_string(port);
  text.insert(text.begin(), ':');
  return text;
}

// Restores the page's method and an image's referrer when the loop ends,
// however it ends.
class LoopRestore {
 public:
  LoopRestore(CSession& user, CPage* page, bool image)
      : user_(user), page_(page), method_(page->method), image_(image) {
    if (image_) referrer_ = user.referrer;
  }
  ~LoopRestore() {
    page_->method = method_;
    if (image_) user_.referrer = referrer_;
  }
  LoopRestore(const LoopRestore&) = delete;
  LoopRestore& operator=(const LoopRestore&) = delete;

 private:
  CSession& user_;
  CPage* page_;
  int32_t method_;
  bool image_;
  std::string referrer_;
};

// Copies the body (up to its first NUL byte) into the last-page buffer.
void KeepBody(char** lastPage, const char* body) {
  DynBufClear(*lastPage);
  DynBufAppendStr(lastPage, body);
}

}  // namespace

RedirectTarget SplitLocation(const char* location, size_t length) {
  RedirectTarget target;
  size_t pos = 0;
  if (BeginsWithNoCase(location, length, "http://")) {
    target.scheme = 1;
    target.port = 80;
    pos = 7;
  } else if (BeginsWithNoCase(location, length, "https://")) {
    target.scheme = 2;
    target.port = 443;
    pos = 8;
  } else {
    target.rest.assign(location, length);
    return target;
  }
  const size_t hostStart = pos;
  while (pos < length && !EndsHost(location[pos])) ++pos;
  target.host.assign(location + hostStart, pos - hostStart);
  if (pos < length && location[pos] == ':') {
    ++pos;
    if (pos < length && IsDigit(location[pos])) {
      int64_t port = 0;
      while (pos < length && IsDigit(location[pos])) {
        if (port <= 65535) port = port * 10 + (location[pos] - '0');
        ++pos;
      }
      target.portValid = port >= 1 && port <= 65535;
      target.port = port <= 65535 ? static_cast<int32_t>(port) : 65536;
    }
    while (pos < length && location[pos] != '/' && location[pos] != '\\') ++pos;
  }
  target.rest.assign(location + pos, length - pos);
  return target;
}

std::string ReferrerDirectory(const std::string& referrer) {
  size_t skip = 7;
  if (referrer.size() > 7 && referrer[7] == '/') skip = 8;
  if (referrer.size() <= skip) return std::string();
  std::string tail = referrer.substr(skip);
  tail = tail.substr(0, tail.find('?'));
  const size_t first = tail.find('/');
  if (first == std::string::npos) return std::string();
  const size_t last = tail.rfind('/');
  return tail.substr(first, last - first + 1);
}

std::string RedirectPath(const std::string& rest, const std::string& referrer) {
  std::string path;
  if (rest.empty()) {
    path.push_back('/');
  } else if (rest[0] != '/') {
    path = ReferrerDirectory(referrer) + rest;
  } else {
    path = rest;
  }
  for (char& c : path) {
    if (c == ' ') c = '+';
  }
  return path;
}

RequestOutcome CSession::FollowRedirect(const std::string& location, int32_t* secure,
                                        std::string* redirectHost, int32_t* redirectPort,
                                        CPage* page, bool image) {
  const int32_t keepAlive = page->keepalive;
  RequestOutcome refused;
  refused.result = PAGE_RESULT_NETWORK_ERROR;

  // Where the follow-up goes: an absolute Location replaces the target.
  const RedirectTarget target = SplitLocation(location.data(), location.size());
  if (target.scheme != 0) {
    // No resolver takes a name this long; the fixed host field cannot hold it.
    if (target.host.size() > kRedirectHostMax) {
      LogPrintf("Failed to resolve hostname: %s.\r\n", target.host.c_str());
      return refused;
    }
    if (!target.portValid) {
      LogPrintf("Failed to connect to remote host (err=0x%x %s): %s:%d.\r\n",
                static_cast<unsigned>(platform::kWsaEaddrnotavail),
                platform::SocketErrorName(platform::kWsaEaddrnotavail), target.host.c_str(),
                target.port);
      return refused;
    }
    *secure = target.scheme == 2 ? 1 : 0;
    *redirectHost = target.host;
    *redirectPort = target.port;
  }
  const std::string& host = *redirectHost;
  const int32_t port = *redirectPort;

  // The proxy, the connection and its set-up, every note logged at once.
  ConnectionPlan plan;
  PlanConnection(*this, host.c_str(), port, *secure != 0, SetUpReport::kLogAtOnce, plan);
  const ConnectionRoute route = plan.Route();
  CConnection* opened = OpenConnection(plan.connectHost, plan.connectPort, route);
  if (opened == nullptr) return refused;
  TakenConnection connection(*this, opened, route);
  const bool reused = opened->IsOpen() != 0;
  if (!SetUpConnection(*this, opened, plan)) return refused;

  // The path and the referrer the follow-up carries.
  DynBufClear(body);
  DynBufClear(request);
  const std::string path = RedirectPath(target.rest, referrer);
  const bool defaultPort = *secure != 0 ? port == 443 : port == 80;
  const std::string tail = (defaultPort ? std::string() : PortText(port)) + path;
  if (tail.size() + host.size() + 10 < kReferrerLimit) {
    referrer = std::string(*secure != 0 ? "https" : "http") + "://" + host + tail;
  }

  // The request text: no query string (the Location carries its own), no
  // authorization lines.
  const bool post = page->method != 0 || page->content != nullptr;
  if (post) {
    BuildParameters(page, LastPageText(*this, image));
  }
  RequestText text;
  text.post = post;
  text.path = path.c_str();
  text.omitZeroPort = false;
  text.keepAlive = keepAlive;
  AppendRequestText(*this, *page, plan, text);

  ExchangeStep step;
  step.kind = ExchangeKind::kFollowUp;
  step.reused = reused;
  step.resendable = !post;
  step.keepAlive = keepAlive;
  step.image = image;
  return Exchange(*this, connection, plan, step);
}

void CSession::HandleResponse(CPage* page, bool image, const char* host, int32_t port,
                              bool secure, RequestOutcome& outcome) {
  const CTestSet& settings = *testSet;
  const bool main = !image;
  char** lastPageBuffer = main && lastPage != nullptr ? &lastPage : nullptr;
  const char* location = nullptr;
  int32_t locationLength = 0;
  const char* bodyStart = ParseResponseHeaders(response, outcome.status, &location,
                                               &locationLength);
  auto isRedirect = [&](int32_t code) {
    return (code == 301 || code == 302) && settings.noredir == 0 && location != nullptr;
  };
  if (!isRedirect(outcome.status)) {
    if (lastPageBuffer != nullptr) KeepBody(lastPageBuffer, bodyStart);
    return;
  }

  // The redirect state starts where the page request went.
  LoopRestore restore(*this, page, !main);
  if (page->method == 1) page->method = settings.redirecttype != 0 ? 1 : 0;
  std::string redirectHost(host);
  int32_t redirectPort = port;
  int32_t redirectSecure = secure ? 1 : 0;
  std::string next(location, static_cast<size_t>(locationLength));
  for (int32_t followUps = 1;; ++followUps) {
    const std::string followed = next;
    const RequestOutcome followUp =
        FollowRedirect(followed, &redirectSecure, &redirectHost, &redirectPort, page, image);
    // A follow-up that cannot be sent or read fails the page, named by the
    // redirect whatever the follow-up's own reason.
    if (followUp.result < 0) {
      outcome.result = followUp.result;
      outcome.reason = FormatReason("a redirect from %s could not be followed", host);
      return;
    }
    if (settings.sumredirecttime != 0) {
      outcome.result = AddPageTimes(outcome.result, followUp.result);
    }
    outcome.status = followUp.status;
    // A 401 or 407 ends the loop as the final response; any other status
    // that is not read on fails the page, named by it.
    if (ClassifyResponse(outcome) != ResponseClass::kReadOn) return;
    bodyStart = ParseResponseHeaders(response, outcome.status, &location, &locationLength);
    if (!isRedirect(outcome.status)) {
      if (lastPageBuffer != nullptr) KeepBody(lastPageBuffer, bodyStart);
      return;
    }
    // The chain ends here: this redirect is not followed, lastPage stays.
    if (followUps >= kMaxRedirectFollowUps) return;
    next.assign(location, static_cast<size_t>(locationLength));
    // A redirect back to the address just requested: asked again by GET.
    if (next.size() == followed.size() &&
        strncasecmp(next.c_str(), followed.c_str(), next.size()) == 0) {
      page->method = 0;
    }
  }
}
