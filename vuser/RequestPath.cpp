// The request path that a page request and its redirect follow-ups share
// (vuser/RequestPath.h): RunRequest, the sequence of one request, and its
// steps: the connection plan and set-up, the request text with
// CSession::AddCommonHeaders (the headers every request carries), and the
// Exchange step; besides them SetReferrer, IsPost, FormatReason and
// LastPageText.
#include "vuser/RequestPath.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/CTestSet.h"
#include "foundation/CharClass.h"
#include "foundation/DynBuf.h"
#include "include/dulpcore.h"
#include "net/CConnection.h"
#include "net/SslFailure.h"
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

// Room of the connecting note, terminator included.
constexpr size_t kNoteSize = 1024;
// The longest latest host that the user keeps.
constexpr size_t kLastHostMax = 511;

void Append(char** buffer, const char* text) { DynBufAppendStr(buffer, text); }
void Append(char** buffer, const std::string& text) {
  DynBufAppend(buffer, text.data(), static_cast<int32_t>(text.size()));
}

// The X-Forwarded-For address from the mask, appended: "$C1", "$C2", "$R1"
// and "$R2" become numbers of the user and its iteration; any other "$"
// group of three characters is dropped, and a "$" too close to the end ends
// the text.
void AppendProxyMask(char** buffer, const char* mask, uint32_t clientNumber, uint32_t iterations) {
  const uint32_t c1 = clientNumber % 254 + 1;
  const uint32_t c2 = clientNumber / 254 + 1;
  const uint32_t r1 = iterations % 254 + 1;
  const uint32_t r2 = iterations / 254 + 1;
  const size_t length = std::strlen(mask);
  size_t plain = 0;  // start of the text not written yet
  for (size_t i = 0; i < length; ++i) {
    if (mask[i] != '$') continue;
    DynBufAppend(buffer, mask + plain, static_cast<int32_t>(i - plain));
    plain = length;
    if (i + 2 >= length) break;
    const char a = mask[i + 1];
    const char b = mask[i + 2];
    if (a == 'C' && b == '1') {
      AppendDecimal(buffer, c1);
    } else if (a == 'C' && b == '2') {
      AppendDecimal(buffer, c2);
    } else if (a == 'R' && b == '1') {
      AppendDecimal(buffer, r1);
    } else if (a == 'R' && b == '2') {
      AppendDecimal(buffer, r2);
    }
    i += 2;
    plain = i + 1;
  }
  if (plain < length) DynBufAppend(buffer, mask + plain, static_cast<int32_t>(length - plain));
}

// Holds the user's log back while a page's request is built, when asked to;
// what is still held when it ends (the request was never sent) is written
// then.
class LogHold {
 public:
  LogHold(CSession& user, bool hold) : user_(user) {
    if (hold) user_.HoldLog();
  }
  ~LogHold() { user_.LogHeld(user_.TakeHeldLog()); }
  LogHold(const LogHold&) = delete;
  LogHold& operator=(const LogHold&) = delete;

 private:
  CSession& user_;
};

bool KeepsNotes(const ConnectionPlan& plan) { return plan.report == SetUpReport::kKeepNotes; }

// A progress note: kept, or written at once.
void Note(CSession& user, ConnectionPlan& plan, const char* text) {
  if (KeepsNotes(plan)) {
    plan.notes.Append(0, text);
  } else {
    user.LogText(text);
  }
}

// Before a failure line: the notes kept so far.
void LogKeptNotes(CSession& user, const ConnectionPlan& plan) {
  if (KeepsNotes(plan)) user.LogText(plan.notes.Text());
}

// Whether a socket error is the one the run's stop gives a connection it
// refuses or closes.
bool IsStopError(int32_t error) { return error == platform::kWsaEconnaborted; }

bool Connect(CSession& user, CConnection* connection, ConnectionPlan& plan) {
  char note[kNoteSize];
  std::snprintf(note, sizeof note, "\r\nConnecting to remote host: %s:%d...\r\n", plan.connectHost,
                plan.connectPort);
  Note(user, plan, note);
  const int rc = connection->Connect();
  if (rc == 0) return true;
  const unsigned error = static_cast<unsigned>(-rc);
  const char* name = platform::SocketErrorName(-rc);
  LogKeptNotes(user, plan);
  plan.failure =
      FormatReason("cannot connect to %s:%d (%s)", plan.connectHost, plan.connectPort, name);
  if (KeepsNotes(plan)) {
    user.LogPrintf("Failed to connect to remote host: %s:%d (err=0x%x %s).\r\n", plan.connectHost,
                   plan.connectPort, error, name);
  } else {
    user.LogPrintf("Failed to connect to remote host (err=0x%x %s): %s:%d.\r\n", error, name,
                   plan.connectHost, plan.connectPort);
  }
  return false;
}

bool Handshake(CSession& user, CConnection* connection, ConnectionPlan& plan) {
  // A follow-up's handshake lines go to the log right after the handshake,
  // whatever its outcome.
  CTextBuffer atOnce;
  CTextBuffer* sink = KeepsNotes(plan) ? &plan.notes : &atOnce;
  const int rc =
      connection->ProxyHandshake(plan.host, plan.port, plan.proxyCredentials, plan.kind, sink);
  if (!KeepsNotes(plan)) user.LogText(atOnce.Text());
  if (rc >= 0) return true;
  // What the proxy answered says why; only a failed transfer leaves the
  // reason to the last socket error.
  const int32_t error = platform::GetLastSocketError();
  const std::string& refusal = connection->ProxyRefusal();
  const char* reason = refusal.empty() ? platform::SocketErrorName(error) : refusal.c_str();
  LogKeptNotes(user, plan);
  if (refusal.empty()) {
    user.LogPrintf("Failed to connect to remote host (err=0x%x %s).\r\n",
                   static_cast<unsigned>(error), reason);
  } else {
    user.LogPrintf("Failed to connect to remote host (%s).\r\n", reason);
  }
  plan.failure = FormatReason("the proxy %s:%d did not connect to %s:%d (%s)", plan.connectHost,
                              plan.connectPort, plan.host, plan.port, reason);
  return false;
}

bool StartSsl(CSession& user, CConnection* connection, ConnectionPlan& plan) {
  Note(user, plan, "Activating SSL...\r\n");
  if (connection->StartSsl(user.testSet->sslver) >= 0) return true;
  LogKeptNotes(user, plan);
  user.LogText("Failed to activate SSL.\r\n");
  // What TLS refused, or else the transport's failure (a close, a reset,
  // the time-out).
  const SslFailure& tls = connection->LastSslFailure();
  const char* why = tls.kind != kSslNoFailure
                        ? tls.text.c_str()
                        : platform::SocketErrorName(platform::GetLastSocketError());
  plan.failure = FormatReason("cannot start SSL with %s:%d (%s)", plan.host, plan.port, why);
  return false;
}

// The request block of a page request: the set-up notes, the lines that
// building the request wrote, then the text.
void LogRequestBlock(CSession& user, const ConnectionPlan& plan, const ExchangeStep& step,
                     int32_t requestLength) {
  user.LogText(plan.notes.Text());
  user.LogHeld(step.builtLog);
  user.LogText("Request:\r\n");
  user.LogRequest(user.request, requestLength);
  user.LogText("\r\n");
}

void LogFollowUpRequest(CSession& user, int32_t requestLength) {
  user.LogText("\r\nRedirect:\r\n");
  user.LogRequest(user.request, requestLength);
  user.LogText("\r\n");
  user.FlushLog();
}

void LogResponseBlock(CSession& user, bool image) {
  user.LogText("Response:\r\n");
  user.LogResponse(user.response, DynBufLength(user.response), image);
  user.LogText("\r\n");
}

// The request line up to its version: method, absolute prefix, path, query.
void AppendRequestLine(CSession& user, const ConnectionPlan& plan, const RequestText& text) {
  Append(&user.request, text.post ? "POST " : "GET ");
  if (plan.kind == kProxyHttp) {
    // The absolute form names the host and the port the request goes to.
    Append(&user.request,
           user.requestLines.AbsolutePrefix(plan.host, plan.port, text.omitZeroPort));
  }
  Append(&user.request, text.path);
  if (text.joinQuery && DynBufLength(user.body) > 0) {
    // A path that has a query already gets the parameters joined to it.
    Append(&user.request, std::strchr(text.path, '?') != nullptr ? "&" : "?");
    DynBufAppend(&user.request, user.body, DynBufLength(user.body));
  }
  Append(&user.request, " HTTP/1.");
  AppendDecimal(&user.request, user.testSet->httpver);
  Append(&user.request, "\r\n");
}

void AppendAuthorization(CSession& user, const ConnectionPlan& plan, const RequestText& text) {
  const CTestSet& settings = *user.testSet;
  if (text.authValue != nullptr) {
    if (text.forServer) {
      Append(&user.request, "Authorization: ");
      Append(&user.request, text.authValue);
      Append(&user.request, "\r\n");
    }
  } else if (settings.authorizationtype == 0 && HasText(settings.authorization)) {
    Append(&user.request, user.requestLines.ServerBasic(settings.authorization));
  }
  if (plan.kind != kProxyHttp) return;
  if (text.authValue != nullptr && !text.forServer) {
    Append(&user.request, "Proxy-Authorization: ");
    Append(&user.request, text.authValue);
    Append(&user.request, "\r\n");
  } else if (HasText(plan.proxyCredentials)) {
    Append(&user.request, user.requestLines.ProxyBasic(plan.proxyCredentials));
  }
}

const char* ConnectionLine(int32_t kind, int32_t keepAlive) {
  if (kind == kProxyHttp) {
    return keepAlive != 0 ? "Proxy-Connection: Keep-Alive\r\n" : "Proxy-Connection: close\r\n";
  }
  return keepAlive != 0 ? "Connection: Keep-Alive\r\n" : "Connection: close\r\n";
}

}  // namespace

std::string FormatReason(const char* format, ...) {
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

const char* LastPageText(const CSession& user, bool image) {
  return !image && user.lastPage != nullptr ? user.lastPage : "";
}

void AppendDecimal(char** buffer, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  DynBufAppend(buffer, digits, static_cast<int32_t>(end - digits));
}

ConnectionRoute ConnectionPlan::Route() const {
  return ConnectionRoute::For(kind, secure ? 1 : 0, host, port);
}

void PlanConnection(CSession& user, const char* host, int32_t port, bool secure, SetUpReport report,
                    ConnectionPlan& plan) {
  plan.host = host;
  plan.port = port;
  plan.secure = secure;
  plan.report = report;
  // An unusable proxy text leaves kind 0: the request goes direct.
  user.SelectProxy(plan.proxyHost, kProxyTextSize, plan.proxyCredentials, kProxyTextSize,
                   &plan.proxyPort, &plan.kind, host);
  // A secure request through a plain HTTP proxy always tunnels.
  if (secure && plan.kind == kProxyHttp) plan.kind = kProxyHttpTunnel;
  plan.connectHost = plan.kind != kProxyNone ? plan.proxyHost : host;
  plan.connectPort = plan.kind != kProxyNone ? plan.proxyPort : port;
}

bool SetUpConnection(CSession& user, CConnection* connection, ConnectionPlan& plan) {
  connection->SetRate(user.testSet->maxspeed / 8);
  // A reused connection is open: no connect, no handshake, no SSL start.
  if (connection->IsOpen()) return true;
  if (!Connect(user, connection, plan) || !Handshake(user, connection, plan)) return false;
  return !plan.secure || StartSsl(user, connection, plan);
}

void AppendRequestText(CSession& user, const CPage& page, const ConnectionPlan& plan,
                       const RequestText& text) {
  DynBufClear(user.request);
  AppendRequestLine(user, plan, text);
  if (text.post) {
    AppendContentType(&user.request, page);
    Append(&user.request, "Content-Length: ");
    AppendDecimal(&user.request, DynBufLength(user.body));
    Append(&user.request, "\r\n");
  }
  // A secure plan always runs SSL to the host itself: direct, or inside a
  // tunnel or SOCKS path.
  user.AddCommonHeaders(plan.host, plan.port, plan.secure);
  if (text.authorization) AppendAuthorization(user, plan, text);
  if (user.testSet->httpver != 0) Append(&user.request, ConnectionLine(plan.kind, text.keepAlive));
  if (page.customText != nullptr) Append(&user.request, page.customText);
  if (text.image) {
    Append(&user.request,
           "Accept: image/gif, image/jpeg, image/x-xbitmap, */*\r\nPragma: no-cache\r\n");
  }
  Append(&user.request, "\r\n");
  if (text.post) DynBufAppend(&user.request, user.body, DynBufLength(user.body));
}

void CSession::AddCommonHeaders(const char* host, int32_t port, bool overTls) {
  // host may be lastHost itself.
  if (host != lastHost.c_str()) lastHost.assign(host, strnlen(host, kLastHostMax));
  lastPort = port;
  const CTestSet& settings = *testSet;
  Append(&request, requestLines.HostLine(host, port));
  if (!referrer.empty()) {
    Append(&request, "Referrer: ");
    Append(&request, referrer);
    Append(&request, "\r\n");
  }
  AppendCookieHeader(overTls);
  for (const SequenceItem* line = settings.headerLines; line != nullptr; line = line->next) {
    if (line->text != nullptr) Append(&request, line->text);
    Append(&request, "\r\n");
  }
  if (settings.proxynocache != 0) Append(&request, "Pragma: nocache\r\n");
  if (settings.proxyemulation != 0) {
    Append(&request, "X-Forwarded-For: ");
    AppendProxyMask(&request, settings.proxymask, clientNumber, static_cast<uint32_t>(iterations));
    Append(&request, "\r\n");
  }
}

RequestOutcome Exchange(CSession& user, TakenConnection& connection, ConnectionPlan& plan,
                        const ExchangeStep& step) {
  const bool page = step.kind == ExchangeKind::kPage;
  const int32_t requestLength = DynBufLength(user.request);
  if (!page) LogFollowUpRequest(user, requestLength);
  DynBufClear(user.response);
  RequestOutcome outcome;
  ExchangeFailure failure;
  // A page's log is held through the exchange: its request block is written
  // once the outcome is known, and what the exchange logged meanwhile (its
  // error line, a resend) follows the block.
  if (page) user.HoldLog();
  outcome.result = ExchangeWithResend(user, connection, step.reused, step.resendable,
                                      step.keepAlive, plan, failure);
  const std::string exchanged = page ? user.TakeHeldLog() : std::string();
  connection.Release();
  if (outcome.result < 0) {
    // A new connection whose set-up failed left its error as the last one.
    const bool setUpFailed = failure.error == 0 && !plan.failure.empty();
    user.requestStopped =
        IsStopError(setUpFailed ? platform::GetLastSocketError() : failure.error);
    if (page) LogRequestBlock(user, plan, step, requestLength);
    user.LogHeld(exchanged);
    // A new connection whose set-up failed has named its failure.
    outcome.reason.swap(plan.failure);
    if (outcome.reason.empty()) {
      outcome.reason = FormatReason("no complete response from %s:%d (%s)", plan.connectHost,
                                    plan.connectPort, failure.what.c_str());
    }
    return outcome;
  }
  int32_t minor = 0;
  int32_t code = 0;
  if (ReadStatusLine(user.response, &minor, &code) == 2) outcome.status = code;
  if (!step.image) user.CountStatus(outcome.status);
  const bool logged = page ? user.LogsExchange(outcome.status) : user.LogsFollowUpResponse();
  if (page && logged) {
    LogRequestBlock(user, plan, step, requestLength);
  } else if (page) {
    user.LogHeld(step.builtLog);
  }
  user.LogHeld(exchanged);
  if (logged) LogResponseBlock(user, step.image);
  return outcome;
}

bool SetUpTaken(CSession& user, TakenConnection& connection, ConnectionPlan& plan) {
  if (SetUpConnection(user, connection.get(), plan)) return true;
  // Closed even when a proxy refused on an open socket: never kept.
  connection.Drop();
  return false;
}

bool IsPost(const CPage& page) { return page.method != 0 || page.content != nullptr; }

void SetReferrer(CSession& user, const ConnectionPlan& plan, const char* path) {
  const bool omitPort = plan.secure ? plan.port == 443 : plan.port == 80;
  char port[16];
  size_t portLength = 0;
  if (!omitPort) {
    port[0] = ':';
    portLength = static_cast<size_t>(std::to_chars(port + 1, port + sizeof port, plan.port).ptr -
                                     port);
  }
  const char* scheme = plan.secure ? "https://" : "http://";
  const size_t schemeLength = plan.secure ? 8 : 7;
  const size_t hostLength = std::strlen(plan.host);
  const size_t pathLength = std::strlen(path);
  if (schemeLength + hostLength + portLength + pathLength > kReferrerMax) return;
  user.referrer.assign(scheme, schemeLength)
      .append(plan.host, hostLength)
      .append(port, portLength)
      .append(path, pathLength);
}

void RunRequest(CSession& user, const RequestJob& job, RequestContent& content,
                RequestOutcome& outcome) {
  const bool page = job.kind == ExchangeKind::kPage;
  outcome.result = PAGE_RESULT_NETWORK_ERROR;
  user.requestStopped = false;
  ConnectionPlan plan;
  PlanConnection(user, job.host, job.port, job.secure,
                 page ? SetUpReport::kKeepNotes : SetUpReport::kLogAtOnce, plan);
  const ConnectionRoute route = plan.Route();
  CConnection* opened = user.OpenConnection(plan.connectHost, plan.connectPort, route);
  if (opened == nullptr) {
    outcome.reason = std::string("cannot resolve host ") + plan.connectHost;
    return;
  }
  TakenConnection connection(user, opened, route);
  const bool reused = opened->IsOpen() != 0;
  if (!SetUpTaken(user, connection, plan)) {
    user.requestStopped = IsStopError(platform::GetLastSocketError());
    outcome.reason.swap(plan.failure);
    return;
  }

  // The request's values are evaluated only now that the connection stands.
  // A page's log is held from here to the end of its exchange, so that its
  // lines come in the order they arose (Exchange).
  CPage& target = *job.page;
  DynBufClear(user.request);
  DynBufClear(user.body);
  const bool post = IsPost(target);
  LogHold hold(user, page);
  RequestText text;
  text.post = post;
  text.path = content.Evaluate(user, plan, post);
  // A follow-up asks for its Location as it is, with no authorization lines.
  text.joinQuery = page && !post;
  text.omitZeroPort = page;
  text.keepAlive = target.keepalive;
  text.authorization = page;
  if (page) {
    text.authValue = job.options.authValue;
    text.forServer = job.options.forServer;
    text.image = job.options.image;
  }
  AppendRequestText(user, target, plan, text);
  content.Written(user, plan, text.path);

  ExchangeStep step;
  step.kind = job.kind;
  step.reused = reused;
  // A leg of an NTLM handshake carries its token: it belongs to this
  // connection and is never sent again on another.
  step.resendable = !post && text.authValue == nullptr;
  step.keepAlive = target.keepalive;
  step.image = job.options.image;
  if (page) step.builtLog = user.TakeHeldLog();
  outcome = Exchange(user, connection, plan, step);
}
