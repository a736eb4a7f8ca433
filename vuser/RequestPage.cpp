// CSession::RequestPage: one HTTP request of a virtual user, from the proxy
// choice to the content check. The request itself goes over the request
// path that its redirect follow-ups share (vuser/RequestPath.h), with the
// page's parameters and path as its content; what follows is the page's:
// the status's class (vuser/ResponseClass.h), the redirects and the content
// check, which reads the whole body, NUL bytes included.
#include <cstring>
#include <new>
#include <string>

#include "engine/CTestSet.h"
#include "foundation/CharClass.h"
#include "foundation/DynBuf.h"
#include "include/dulpcore.h"
#include "patterns/CRegex.h"
#include "platform/Atomic.h"
#include "testlang/CPage.h"
#include "vuser/CSession.h"
#include "vuser/FailureNotice.h"
#include "vuser/RequestPath.h"
#include "vuser/ResponseClass.h"

namespace {

// Room of the working texts that the settings can see, terminators included.
constexpr size_t kResolvedPathSize = 1024;
constexpr size_t kLatestHostSize = 512;

// Copies text into out of `size` bytes, cut to fit, always terminated.
void CopyCut(char* out, size_t size, const char* text) {
  const size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// One page request's own working values.
struct PageRequest {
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

// What a page request writes itself: its parameters and path, and, for a
// main request, the referrer and the counts once its text stands.
class PageContent final : public RequestContent {
 public:
  PageContent(CPage* page, bool image, PageRequest& pageRequest)
      : page_(page), image_(image), pageRequest_(pageRequest) {}

  const char* Evaluate(CSession& user, const ConnectionPlan& /*plan*/, bool /*post*/) override {
    const char* lastPageText = LastPageText(user, image_);
    user.BuildParameters(page_, lastPageText);
    return ResolvePath(user, page_, lastPageText, pageRequest_);
  }

  void Written(CSession& user, const ConnectionPlan& plan, const char* path) override {
    CTestSet& settings = *user.testSet;
    if (settings.httpver == 0) page_->keepalive = 0;
    if (image_) return;
    // After the common headers: a request carries the referrer of the
    // user's previous main request.
    SetReferrer(user, plan, path);
    ++user.pagesMade;
    platform::InterlockedIncrement(&settings.requestsIssued);
  }

 private:
  CPage* page_;
  bool image_;
  PageRequest& pageRequest_;
};

// Room the content check gives the matcher: the whole match and nine groups.
constexpr int32_t kCheckGroups = 10;

// The content check over the last page, the whole body with its NUL bytes:
// a match fails the page, or with failNegate 1 a miss does. A match that
// gives up is neither: the page fails with its own reason, and the pattern
// is named.
void CheckContent(CSession& user, const CPage& page, RequestOutcome& outcome) {
  RegexMatch matches[kCheckGroups];
  int32_t count = kCheckGroups;
  RegexMatchReport report;
  const int32_t length = user.lastPage != nullptr ? DynBufLength(user.lastPage) : 0;
  const bool matched =
      page.failRegex->Match(LastPageText(user, false), static_cast<size_t>(length), matches,
                            &count, &report) != 0;
  if (report.error == kRegexGaveUp) {
    outcome.result = PAGE_RESULT_CONTENT_FAILED;
    outcome.reason = NoticeGaveUpMatch(user, "the check", *page.failRegex, report.steps);
    return;
  }
  const bool fails = page.failNegate == 0 ? matched : page.failNegate == 1 && !matched;
  if (!fails) return;
  outcome.result = PAGE_RESULT_CONTENT_FAILED;
  outcome.reason = page.failNegate != 0 ? "the content check found no match"
                                        : "the content check matched";
}

// The page request's outcome, as the exchange gave it, classified: its
// status, the redirects it asks for, and the content check.
void FinishPage(CSession& user, CPage* page, const RequestJob& job, RequestOutcome& outcome) {
  const bool image = job.options.image;
  // A 401 or 407 goes back to the caller, which decides (an authentication
  // handshake may follow); a failed status is named by the classification.
  if (ClassifyResponse(outcome) != ResponseClass::kReadOn) return;
  // Cookies and Location; a 301 or 302 is followed from here, and the final
  // response's body becomes the last page.
  user.HandleResponse(page, image, job.host, job.port, job.secure, outcome);
  if (outcome.result < 0 || IsAuthStatus(outcome.status)) return;
  if (!image && page->failRegex != nullptr) CheckContent(user, *page, outcome);
}

}  // namespace

RequestOutcome CSession::RequestPage(CPage* page, const RequestOptions& options) {
  // An NTLM leg goes on with the page that its first request began.
  if (!options.image && options.authValue == nullptr) BeginPage();
  PageRequest pageRequest;
  RequestJob job;
  job.host = PageHost(*this, *page, pageRequest);
  job.port = page->port;
  job.secure = page->secure != 0 ? page->secure == 2 : testSet->secure != 0;
  job.page = page;
  job.options = options;
  if (!options.image) {
    pageHost.assign(job.host);
    pagePort = job.port;
    pageSecure = job.secure;
  }
  // What the request has got so far stays in outcome when building or
  // reading runs out of memory.
  RequestOutcome outcome;
  try {
    PageContent content(page, options.image, pageRequest);
    RunRequest(*this, job, content, outcome);
    if (outcome.result >= 0) FinishPage(*this, page, job, outcome);
  } catch (const std::bad_alloc&) {
    // Out of memory while building or reading: the request fails like a
    // broken one, and the connection is dropped by its holder.
    outcome.result = PAGE_RESULT_NETWORK_ERROR;
    outcome.reason = "out of memory";
  }
  return outcome;
}
