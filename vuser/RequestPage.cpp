// CSession::RequestPage and CSession::AddCommonHeaders: one HTTP request of
// a virtual user, from the proxy choice to the content check.
//
// The order is binding: the connection is set up (connect, proxy handshake,
// SSL) before any request parameter is evaluated, so a request that cannot
// connect consumes no counter value and no random number.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "engine/CTestSet.h"
#include "foundation/Base64.h"
#include "foundation/CByteBuffer.h"
#include "foundation/DynBuf.h"
#include "include/dulpcore.h"
#include "net/CConnection.h"
#include "patterns/CRegex.h"
#include "platform/Atomic.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "testlang/CPage.h"
#include "testlang/SequenceItem.h"
#include "vuser/CSession.h"
#include "vuser/ContentType.h"
#include "vuser/HttpText.h"
#include "vuser/Resend.h"
#include "vuser/TakenConnection.h"

namespace {

// Buffer sizes of the working values that the settings can see.
constexpr int32_t kProxyBufferSize = 256;
constexpr size_t kResolvedPathSize = 1024;
constexpr size_t kReferrerMax = 511;
constexpr size_t kLastHostMax = 511;
constexpr size_t kNoteMax = 1023;

void Append(char** buffer, const char* text) { DynBufAppendStr(buffer, text); }
void Append(char** buffer, const std::string& text) {
  DynBufAppend(buffer, text.data(), static_cast<int32_t>(text.size()));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char stack[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(stack, sizeof stack, format, args);
  va_end(args);
  std::string out;
  if (n < static_cast<int>(sizeof stack)) {
    out.assign(stack, n > 0 ? static_cast<size_t>(n) : 0);
  } else {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

std::string Base64(const char* text) {
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  std::string out(static_cast<size_t>((n + 2) / 3 * 4 + 1), '\0');
  Base64Encode(reinterpret_cast<const unsigned char*>(text), n, out.data());
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

// The X-Forwarded-For address from the mask: "$C1", "$C2", "$R1" and "$R2"
// become numbers of the user and its iteration; any other "$" group of three
// characters is dropped, and a "$" too close to the end ends the text.
std::string ExpandProxyMask(const char* mask, uint32_t clientNumber, uint32_t iterations) {
  const uint32_t c1 = clientNumber % 254 + 1;
  const uint32_t c2 = clientNumber / 254 + 1;
  const uint32_t r1 = iterations % 254 + 1;
  const uint32_t r2 = iterations / 254 + 1;
  std::string out;
  const size_t length = std::strlen(mask);
  for (size_t i = 0; i < length; ++i) {
    if (mask[i] != '$') {
      out.push_back(mask[i]);
      continue;
    }
    if (i + 2 >= length) break;
    const char a = mask[i + 1];
    const char b = mask[i + 2];
    uint32_t value = 0;
    bool known = true;
    if (a == 'C' && b == '1') {
      value = c1;
    } else if (a == 'C' && b == '2') {
      value = c2;
    } else if (a == 'R' && b == '1') {
      value = r1;
    } else if (a == 'R' && b == '2') {
      value = r2;
    } else {
      known = false;
    }
    if (known) out += std::to_string(value);
    i += 2;
  }
  return out;
}

// ":<port>" unless the port is the one the scheme implies.
std::string PortSuffix(int32_t port, bool omit) { return omit ? "" : Format(":%d", port); }

}  // namespace

void CSession::AddCommonHeaders(const char* host, int32_t port) {
  const std::string target(host);
  lastHost = target.substr(0, kLastHostMax);
  lastPort = port;
  const CTestSet& settings = *testSet;
  if (port == 80 || port == 443) {
    Append(&request, "Host: " + target + "\r\n");
  } else {
    Append(&request, Format("Host: %s:%d\r\n", target.c_str(), port));
  }
  if (!referrer.empty()) Append(&request, "Referrer: " + referrer + "\r\n");
  AppendCookieHeader();
  for (const SequenceItem* line = settings.headerLines; line != nullptr; line = line->next) {
    if (line->text != nullptr) Append(&request, line->text);
    Append(&request, "\r\n");
  }
  if (settings.proxynocache != 0) Append(&request, "Pragma: nocache\r\n");
  if (settings.proxyemulation != 0) {
    Append(&request, "X-Forwarded-For: " +
                         ExpandProxyMask(settings.proxymask, clientNumber,
                                         static_cast<uint32_t>(iterations)) +
                         "\r\n");
  }
}

namespace {

// Everything one request works with besides the user's own fields.
struct RequestPlan {
  std::string host;  // the request's own target
  char proxyHost[kProxyBufferSize] = {};
  char proxyCredentials[kProxyBufferSize] = {};
  int32_t proxyPort = 0;
  int32_t kind = 0;
  bool secure = false;
  std::string connectHost;
  int32_t connectPort = 0;
  char resolvedPath[kResolvedPathSize] = {};
  std::string pathPart;  // the path as the referrer names it
  CTextBuffer notes;     // progress lines of connecting
};

// Chooses the proxy, the security and the connect target for page.
void PlanRequest(CSession& user, const CPage& page, RequestPlan& plan) {
  const CTestSet& settings = *user.testSet;
  plan.host = HasText(page.server)    ? page.server
              : !user.lastHost.empty() ? user.lastHost
                                       : std::string(settings.server);
  // An unusable proxy text leaves kind 0: the request goes direct.
  user.SelectProxy(plan.proxyHost, kProxyBufferSize, plan.proxyCredentials, kProxyBufferSize,
                   &plan.proxyPort, &plan.kind, plan.host.c_str());
  plan.secure = page.secure != 0 ? page.secure == 2 : settings.secure != 0;
  // A secure request through a plain HTTP proxy always tunnels.
  if (plan.secure && plan.kind == kProxyHttp) plan.kind = kProxyHttpTunnel;
  plan.connectHost = plan.kind != kProxyNone ? plan.proxyHost : plan.host;
  plan.connectPort = plan.kind != kProxyNone ? plan.proxyPort : page.port;
}

// Connects a new connection, runs the proxy handshake and starts SSL. On a
// failure the notes and the failure line are logged and false returned.
bool SetUpConnection(CSession& user, CConnection* connection, const CPage& page,
                     RequestPlan& plan) {
  char note[kNoteMax + 1];
  std::snprintf(note, sizeof note, "\r\nConnecting to remote host: %s:%d...\r\n",
                plan.connectHost.c_str(), plan.connectPort);
  plan.notes.Append(0, note);
  const int rc = connection->Connect();
  if (rc != 0) {
    user.LogText(plan.notes.Text());
    user.LogPrintf("Failed to connect to remote host: %s:%d (err=0x%x %s).\r\n",
                   plan.connectHost.c_str(), plan.connectPort, static_cast<unsigned>(-rc),
                   platform::SocketErrorName(-rc));
    user.failureReason = Format("cannot connect to %s:%d (%s)", plan.connectHost.c_str(),
                                plan.connectPort, platform::SocketErrorName(-rc));
    return false;
  }
  if (connection->ProxyHandshake(plan.host.c_str(), page.port, plan.proxyCredentials, plan.kind,
                                 &plan.notes) < 0) {
    const int32_t error = platform::GetLastSocketError();
    user.LogText(plan.notes.Text());
    user.LogPrintf("Failed to connect to remote host (err=0x%x %s).\r\n",
                   static_cast<unsigned>(error), platform::SocketErrorName(error));
    user.failureReason = Format("the proxy %s:%d did not connect to %s:%d (%s)",
                                plan.connectHost.c_str(), plan.connectPort, plan.host.c_str(),
                                page.port, platform::SocketErrorName(error));
    return false;
  }
  if (plan.secure) {
    plan.notes.Append(0, "Activating SSL...\r\n");
    if (connection->StartSsl(user.testSet->sslver) < 0) {
      user.LogText(plan.notes.Text());
      user.LogPrintf("Failed to activate SSL.\r\n");
      user.failureReason = Format("cannot start SSL with %s:%d", plan.host.c_str(), page.port);
      return false;
    }
  }
  return true;
}

// The request line's path: a dynamic one resolved (or the uri setting in
// its place), else the page's uri or "/".
void AppendPath(CSession& user, CPage* page, const char* lastPageText, RequestPlan& plan) {
  const char* settingUri = user.testSet->uri;
  if (page->uri != nullptr && page->uri[0] == '$') {
    if (user.ResolveDynamicUrl(page, lastPageText, plan.resolvedPath) == 0) {
      Append(&user.request, settingUri);
      std::snprintf(plan.resolvedPath, sizeof plan.resolvedPath, "%s", settingUri);
    }
    plan.pathPart = plan.resolvedPath;
    return;
  }
  plan.pathPart = HasText(page->uri) ? page->uri : "/";
  Append(&user.request, plan.pathPart);
}

void AppendAuthorization(CSession& user, const RequestPlan& plan, const char* authValue,
                         bool forServer) {
  const CTestSet& settings = *user.testSet;
  if (authValue != nullptr) {
    if (forServer) Append(&user.request, std::string("Authorization: ") + authValue + "\r\n");
  } else if (settings.authorizationtype == 0 && HasText(settings.authorization)) {
    Append(&user.request, "Authorization: Basic " + Base64(settings.authorization) + "\r\n");
  }
  if (plan.kind != kProxyHttp) return;
  if (authValue != nullptr && !forServer) {
    Append(&user.request, std::string("Proxy-Authorization: ") + authValue + "\r\n");
  } else if (HasText(plan.proxyCredentials)) {
    Append(&user.request, "Proxy-Authorization: Basic " + Base64(plan.proxyCredentials) + "\r\n");
  }
}

// The whole request text, in its fixed order, into the user's request.
void BuildRequestText(CSession& user, CPage* page, const char* lastPageText, bool image,
                      const char* authValue, bool forServer, RequestPlan& plan) {
  const CTestSet& settings = *user.testSet;
  const bool post = page->method == 1 || page->content != nullptr;
  Append(&user.request, post ? "POST " : "GET ");
  if (plan.kind == kProxyHttp) {
    // The absolute form names the host and the port the request goes to.
    Append(&user.request,
           "http://" + plan.host + PortSuffix(page->port, page->port == 80 || page->port == 0));
  }
  AppendPath(user, page, lastPageText, plan);
  if (!post && DynBufLength(user.body) > 0) {
    // A path that has a query already gets the parameters joined to it.
    Append(&user.request, plan.pathPart.find('?') != std::string::npos ? "&" : "?");
    DynBufAppend(&user.request, user.body, DynBufLength(user.body));
  }
  Append(&user.request, Format(" HTTP/1.%d\r\n", settings.httpver));
  if (post) {
    AppendContentType(&user.request, *page);
    Append(&user.request, Format("Content-Length: %d\r\n", DynBufLength(user.body)));
  }
  user.AddCommonHeaders(plan.host.c_str(), page->port);
  AppendAuthorization(user, plan, authValue, forServer);
  if (settings.httpver == 1) {
    const char* name = plan.kind == kProxyHttp ? "Proxy-Connection: " : "Connection: ";
    Append(&user.request,
           std::string(name) + (page->keepalive != 0 ? "Keep-Alive\r\n" : "close\r\n"));
  } else if (settings.httpver == 0) {
    page->keepalive = 0;
  }
  if (page->customText != nullptr) Append(&user.request, page->customText);
  if (image) {
    Append(&user.request,
           "Accept: image/gif, image/jpeg, image/x-xbitmap, */*\r\nPragma: no-cache\r\n");
  }
  Append(&user.request, "\r\n");
  if (post) DynBufAppend(&user.request, user.body, DynBufLength(user.body));
}

// The referrer that the user's next request carries; a text too long for
// it leaves the old one.
void UpdateReferrer(CSession& user, const CPage& page, const RequestPlan& plan) {
  const bool omitPort = plan.secure ? page.port == 443 : page.port == 80;
  std::string next = (plan.secure ? "https://" : "http://") + plan.host +
                     PortSuffix(page.port, omitPort) + plan.pathPart;
  if (next.size() <= kReferrerMax) user.referrer = next;
}

void LogRequestBlock(CSession& user, const RequestPlan& plan, int32_t requestLength) {
  user.LogText(plan.notes.Text());
  user.LogText("Request:\r\n");
  user.LogRequest(user.request, requestLength);
  user.LogText("\r\n");
}

// Whether the content check fails the page's text.
bool FailsContentCheck(const CPage& page, const char* text) {
  RegexMatch matches[10];
  int32_t count = 10;
  const bool matched = page.failRegex->Match(text, matches, &count) != 0;
  return page.failNegate == 0 ? matched : page.failNegate == 1 && !matched;
}

int32_t RunRequest(CSession& user, CPage* page, char** lastPageHolder, bool image,
                   int32_t* status, const char* authValue, bool forServer, RequestPlan& plan,
                   TakenConnection& connection) {
  CConnection* opened = connection.get();
  CTestSet& settings = *user.testSet;
  opened->SetRate(settings.maxspeed / 8);
  // A reused connection is open: no connect, no handshake, no SSL start.
  const bool reused = opened->IsOpen() != 0;
  if (!reused && !SetUpConnection(user, opened, *page, plan)) {
    // Closed even when a proxy refused on an open socket: never kept.
    connection.Drop();
    return PAGE_RESULT_NETWORK_ERROR;
  }

  // The parameters are evaluated only now that the connection stands.
  const bool hasLastPage = lastPageHolder != nullptr && *lastPageHolder != nullptr;
  const char* lastPageText = hasLastPage ? *lastPageHolder : "";
  DynBufClear(user.request);
  DynBufClear(user.body);
  user.BuildParameters(page, lastPageText);
  BuildRequestText(user, page, lastPageText, image, authValue, forServer, plan);
  if (!image) UpdateReferrer(user, *page, plan);

  DynBufClear(user.response);
  if (!image) {
    ++user.pagesMade;
    platform::InterlockedIncrement(&settings.requestsIssued);
  }
  const int32_t requestLength = DynBufLength(user.request);
  const bool idempotent = !(page->method == 1 || page->content != nullptr);
  int32_t result = ExchangeWithResend(
      user, connection, reused, idempotent, page->keepalive, [&](CConnection* fresh) {
        fresh->SetRate(settings.maxspeed / 8);
        return SetUpConnection(user, fresh, *page, plan);
      });
  const int32_t error = result < 0 ? platform::GetLastSocketError() : 0;
  connection.Release();
  if (result < 0) {
    LogRequestBlock(user, plan, requestLength);
    user.failureReason = Format("no complete response from %s:%d (%s)",
                                plan.connectHost.c_str(), plan.connectPort,
                                platform::SocketErrorName(error));
    return result;
  }

  int32_t minor = 0;
  int32_t code = 0;
  if (ReadStatusLine(user.response, &minor, &code) == 2) *status = code;
  if (user.LogsExchange(*status)) {
    LogRequestBlock(user, plan, requestLength);
    user.LogText("Response:\r\n");
    user.LogResponse(user.response, DynBufLength(user.response), image);
    user.LogText("\r\n");
  }
  if (!image && *status >= 0 && *status < CTestSet::kStatusCodes) {
    platform::InterlockedIncrement(&settings.statusCounts[*status]);
  }

  switch (*status) {
    case 100:
    case 200:
    case 301:
    case 302:
      // Cookies and Location; a 301 or 302 is followed from here, and the
      // final response's body becomes the last page.
      result = user.HandleResponse(page, lastPageHolder, image ? 1 : 0, plan.host.c_str(),
                                   page->port, plan.secure ? 1 : 0, result, status);
      if (result < 0 && user.failureReason.empty()) {
        user.failureReason = "a redirect from " + plan.host + " could not be followed";
      }
      if (result < 0 || *status == 401 || *status == 407) return result;
      break;
    case 401:
    case 407:
      // The caller decides (an authentication handshake may follow).
      return result;
    default:
      user.failureReason = *status != 0 ? Format("HTTP status %d", *status)
                                        : std::string("no HTTP status line in the response");
      return PAGE_RESULT_HTTP_ERROR;
  }
  if (!image && page->failRegex != nullptr &&
      FailsContentCheck(*page, hasLastPage ? *lastPageHolder : "")) {
    user.failureReason = page->failNegate != 0 ? "the content check found no match"
                                               : "the content check matched";
    result = PAGE_RESULT_CONTENT_FAILED;
  }
  return result;
}

}  // namespace

int32_t CSession::RequestPage(CPage* page, char** lastPageHolder, int32_t image, int32_t* status,
                              const char* authValue, bool forServer) {
  *status = 0;
  failureReason.clear();
  RequestPlan plan;
  PlanRequest(*this, *page, plan);
  const ConnectionRoute route =
      ConnectionRoute::For(plan.kind, plan.secure ? 1 : 0, plan.host.c_str(), page->port);
  CConnection* opened = OpenConnection(plan.connectHost.c_str(), plan.connectPort, route);
  if (opened == nullptr) {
    failureReason = "cannot resolve host " + plan.connectHost;
    return PAGE_RESULT_NETWORK_ERROR;
  }
  TakenConnection connection(*this, opened, route);
  try {
    return RunRequest(*this, page, lastPageHolder, image != 0, status, authValue, forServer, plan,
                      connection);
  } catch (const std::bad_alloc&) {
    // Out of memory while building or reading: the request fails like a
    // broken one, and the connection is dropped by its holder.
    failureReason = "out of memory";
    return PAGE_RESULT_NETWORK_ERROR;
  }
}
