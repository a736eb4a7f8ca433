// Redirects: the texts of a Location, the loop that follows 301 and 302
// responses of a page request (CSession::HandleResponse), and one follow-up
// (CSession::FollowRedirect), a complete request of its own over the request
// path that the page request uses (vuser/RequestPath.h): its own proxy
// choice, connection, request text and timed exchange. A follow-up's status
// is classified as the page request's is, and which responses are redirects
// to follow is decided there too (vuser/ResponseClass.h).
//
// A chain that still asks for a redirect after the last follow-up allowed
// never reached a final answer, and a Location that holds a control byte
// would put that byte into the next request line and referrer: either fails
// the page as an HTTP error before anything more is sent.
#include "vuser/Redirects.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "engine/CTestSet.h"
#include "foundation/CharClass.h"
#include "foundation/DynBuf.h"
#include "foundation/UrlText.h"
#include "include/dulpcore.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"
#include "vuser/PageTime.h"
#include "vuser/RequestPath.h"
#include "vuser/ResponseClass.h"

namespace {

// Restores the page's method when the loop ends, however it ends.
class MethodRestore {
 public:
  explicit MethodRestore(CPage* page) : page_(page), method_(page->method) {}
  ~MethodRestore() { page_->method = method_; }
  MethodRestore(const MethodRestore&) = delete;
  MethodRestore& operator=(const MethodRestore&) = delete;

 private:
  CPage* page_;
  int32_t method_;
};

// What a follow-up writes itself: the path its Location leads to, the
// referrer it carries (its own address), and for a POST the parameters
// built anew.
class FollowUpContent final : public RequestContent {
 public:
  FollowUpContent(const RedirectTarget& target, CPage* page, bool image)
      : target_(target), page_(page), image_(image) {}

  const char* Evaluate(CSession& user, const ConnectionPlan& plan, bool post) override {
    path_ = RedirectPath(target_, user.referrer);
    SetReferrer(user, plan, path_.c_str());
    if (post) user.BuildParameters(page_, LastPageText(user, image_));
    return path_.c_str();
  }

 private:
  const RedirectTarget& target_;
  CPage* page_;
  bool image_;
  std::string path_;
};

// Copies the body at `body` in `response`, NUL bytes included, into the
// last-page buffer: the content check reads all of it, the readers of the
// last page's text (extraction, parameters, addresses) up to its first NUL.
void KeepBody(char** lastPage, const char* response, const char* body) {
  DynBufClear(*lastPage);
  DynBufAppend(lastPage, body, DynBufLength(response) - static_cast<int32_t>(body - response));
}

// Whether a Location of `length` bytes within the response text of
// `textLength` bytes may go into a request: it holds no control byte, and no
// NUL byte cut it short. The header walk ends a line at a NUL byte, so a
// Location that ends at a NUL inside the text held one.
bool IsCleanLocation(const char* location, int32_t length, const char* text,
                     int32_t textLength) {
  for (int32_t i = 0; i < length; ++i) {
    if (IsControlByte(location[i])) return false;
  }
  const char* end = location + length;
  return !(end < text + textLength && *end == '\0');
}

// Fails a page whose redirects cannot go on as an HTTP error with reason,
// which the user's log names too.
void FailRedirect(CSession& user, RequestOutcome& outcome, std::string reason) {
  outcome.result = PAGE_RESULT_HTTP_ERROR;
  outcome.reason = std::move(reason);
  user.LogPrintf("%s.\r\n", outcome.reason.c_str());
}

}  // namespace

bool IsIpv6Literal(const std::string& host) { return !host.empty() && host[0] == '['; }

RedirectTarget SplitLocation(const char* location, size_t length) {
  RedirectTarget target;
  size_t pos = 0;
  const std::string_view text(location, length);
  if (StartsWithNoCase(text, "http://")) {
    target.scheme = 1;
    target.port = 80;
    pos = 7;
  } else if (StartsWithNoCase(text, "https://")) {
    target.scheme = 2;
    target.port = 443;
    pos = 8;
  } else if (text.substr(0, 2) == "//") {
    target.scheme = kLocationNetworkPath;
    pos = 2;
  } else {
    target.rest.assign(location, length);
    return target;
  }
  const size_t authorityEnd = std::min(text.find_first_of("/\\?#", pos), length);
  const UrlAuthority authority = SplitAuthority(text.substr(pos, authorityEnd - pos));
  target.host.assign(authority.host);
  const std::string_view port = authority.port;
  if (!port.empty() && IsAsciiDigit(port[0])) {
    int64_t value = 0;
    for (size_t i = 0; i < port.size() && IsAsciiDigit(port[i]); ++i) {
      if (value <= 65535) value = value * 10 + (port[i] - '0');
    }
    target.portValid = value >= 1 && value <= 65535;
    target.port = value <= 65535 ? static_cast<int32_t>(value) : 65536;
  }
  target.rest.assign(location + authorityEnd, length - authorityEnd);
  return target;
}

std::string ReferrerPath(const std::string& referrer) {
  size_t skip = 7;
  if (referrer.size() > 7 && referrer[7] == '/') skip = 8;
  if (referrer.size() <= skip) return std::string();
  const size_t first = referrer.find('/', skip);
  if (first == std::string::npos) return std::string();
  const size_t query = referrer.find('?', skip);
  if (query != std::string::npos && query < first) return std::string();
  return referrer.substr(first, query == std::string::npos ? std::string::npos : query - first);
}

std::string RedirectPath(const RedirectTarget& target, const std::string& referrer) {
  // A request target has no fragment.
  std::string_view reference(target.rest);
  reference = reference.substr(0, reference.find('#'));
  const size_t queryStart = std::min(reference.find('?'), reference.size());
  const std::string_view path = reference.substr(0, queryStart);
  const std::string_view query = reference.substr(queryStart);
  // The root is appended a byte at a time: GCC 12's -Wrestrict takes an
  // assignment of "/" at -O3 for an overlapping copy.
  std::string out;
  if (target.rest.empty()) {
    out.push_back('/');
  } else if (!path.empty() && path[0] == '/') {
    out = RemoveDotSegments(path);
  } else if (path.empty() && target.scheme != 0) {
    out.push_back('/');
  } else {
    // Relative to the referrer: a query alone keeps its path, a path goes
    // into its directory.
    std::string base = ReferrerPath(referrer);
    if (path.empty()) {
      if (base.empty()) {
        out.push_back('/');
      } else {
        out = std::move(base);
      }
    } else {
      base.resize(base.rfind('/') == std::string::npos ? 0 : base.rfind('/') + 1);
      if (base.empty()) base.push_back('/');
      out = RemoveDotSegments(base.append(path));
    }
  }
  out.append(query);
  for (char& c : out) {
    if (c == ' ') c = '+';
  }
  return out;
}

RequestOutcome CSession::FollowRedirect(const std::string& location, int32_t* secure,
                                        std::string* redirectHost, int32_t* redirectPort,
                                        CPage* page, bool image) {
  RequestOutcome refused;
  refused.result = PAGE_RESULT_NETWORK_ERROR;

  // Where the follow-up goes: an absolute Location replaces the target.
  const RedirectTarget target = SplitLocation(location.data(), location.size());
  if (target.scheme != 0) {
    // The host as written: the resolver takes IPv4 addresses and names only.
    if (IsIpv6Literal(target.host)) {
      LogPrintf("Failed to resolve hostname: %s (IPv6 literals are not supported).\r\n",
                target.host.c_str());
      refused.reason = FormatReason("its Location names the IPv6 literal %s, and IPv6 literals "
                                    "are not supported", target.host.c_str());
      return refused;
    }
    // No resolver takes a name this long; the fixed host field cannot hold it.
    if (target.host.size() > kRedirectHostMax) {
      LogPrintf("Failed to resolve hostname: %s.\r\n", target.host.c_str());
      refused.reason = FormatReason("its Location names a host of more than %zu characters",
                                    kRedirectHostMax);
      return refused;
    }
    if (!target.portValid) {
      LogPrintf("Failed to connect to remote host (err=0x%x %s): %s:%d.\r\n",
                static_cast<unsigned>(platform::kWsaEaddrnotavail),
                platform::SocketErrorName(platform::kWsaEaddrnotavail), target.host.c_str(),
                target.port);
      refused.reason = "its Location names a port outside 1 to 65535";
      return refused;
    }
    // A network-path reference keeps the scheme of the request it answers.
    if (target.scheme != kLocationNetworkPath) *secure = target.scheme == 2 ? 1 : 0;
    *redirectHost = target.host;
    *redirectPort = target.port != 0 ? target.port : (*secure != 0 ? 443 : 80);
  }

  RequestJob job;
  job.kind = ExchangeKind::kFollowUp;
  job.host = redirectHost->c_str();
  job.port = *redirectPort;
  job.secure = *secure != 0;
  job.page = page;
  job.options.image = image;
  FollowUpContent content(target, page, image);
  RequestOutcome outcome;
  RunRequest(*this, job, content, outcome);
  return outcome;
}

void CSession::HandleResponse(CPage* page, bool image, const char* host, int32_t port,
                              bool secure, RequestOutcome& outcome) {
  const CTestSet& settings = *testSet;
  const bool followRedirects = settings.noredir == 0;
  char** lastPageBuffer = !image && lastPage != nullptr ? &lastPage : nullptr;
  const char* location = nullptr;
  int32_t locationLength = 0;
  const char* bodyStart = ParseResponseHeaders(response, &location, &locationLength);
  if (!IsRedirectToFollow(outcome.status, followRedirects, location != nullptr)) {
    if (lastPageBuffer != nullptr) KeepBody(lastPageBuffer, response, bodyStart);
    return;
  }

  // The redirect state starts where the page request went. An image's
  // follow-ups may change the referrer: the images' loop gives it back.
  MethodRestore restore(page);
  if (page->method == 1) page->method = settings.redirecttype != 0 ? 1 : 0;
  std::string redirectHost(host);
  int32_t redirectPort = port;
  int32_t redirectSecure = secure ? 1 : 0;
  for (int32_t followUps = 1;; ++followUps) {
    // Nothing of a Location that holds a control byte is sent.
    if (!IsCleanLocation(location, locationLength, response, DynBufLength(response))) {
      FailRedirect(*this, outcome, "invalid Location");
      return;
    }
    const std::string followed(location, static_cast<size_t>(locationLength));
    const RequestOutcome followUp =
        FollowRedirect(followed, &redirectSecure, &redirectHost, &redirectPort, page, image);
    // A follow-up that cannot be sent or read fails the page, named by the
    // redirect, with the follow-up's own reason beside it.
    if (followUp.result < 0) {
      outcome.result = followUp.result;
      outcome.reason = FormatReason("a redirect from %s could not be followed", host);
      if (!followUp.reason.empty()) outcome.reason.append(": ").append(followUp.reason);
      return;
    }
    if (settings.sumredirecttime != 0) {
      outcome.result = AddPageTimes(outcome.result, followUp.result);
    }
    outcome.status = followUp.status;
    // A 401 or 407 ends the loop as the final response; any other status
    // that is not read on fails the page, named by it.
    if (ClassifyResponse(outcome) != ResponseClass::kReadOn) return;
    bodyStart = ParseResponseHeaders(response, &location, &locationLength);
    if (!IsRedirectToFollow(outcome.status, followRedirects, location != nullptr)) {
      if (lastPageBuffer != nullptr) KeepBody(lastPageBuffer, response, bodyStart);
      return;
    }
    // The chain asks for more than the follow-ups allowed: no final answer
    // came, and lastPage stays as it was.
    if (followUps >= kMaxRedirectFollowUps) {
      FailRedirect(*this, outcome, RedirectLimitText());
      return;
    }
    // A redirect back to the address just requested: asked again by GET.
    if (EqualsNoCase(std::string_view(location, static_cast<size_t>(locationLength)), followed)) {
      page->method = 0;
    }
  }
}
