// The one path that every request of a user takes: a page request, each of
// its redirect follow-ups and, through the page request, the script's
// Request call. RunRequest runs it for both kinds, in four steps:
//   PlanConnection     the proxy choice and the connect target for a host;
//   SetUpConnection    connect, proxy handshake and SSL of a connection that
//                      is not open yet (through SetUpTaken, which the resend's
//                      new connection takes too);
//   AppendRequestText  the request text in its fixed order, into the user's
//                      request buffer;
//   Exchange           the timed exchange with its one resend, the status of
//                      the response, its count and its log lines.
// Where the two kinds differ (how the set-up notes reach the log, which
// authorization lines a text carries) the difference is a field of the job;
// what they evaluate (parameters, path, referrer) is their RequestContent.
// SetReferrer and IsPost are the rules both kinds share; FormatReason and
// LastPageText serve their failure reasons and parameters. What a status
// means is decided apart (vuser/ResponseClass.h).
//
// The request text is built without allocating once the user's request
// buffer has grown to its size: numbers are written without printf, and the
// lines that stay the same from one request of a page copy to the next come
// from CRequestLines (vuser/CRequestLines.h).
//
// Thread rules: the user's own thread only, as for CSession.
#ifndef DULP_VUSER_REQUESTPATH_H
#define DULP_VUSER_REQUESTPATH_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/CByteBuffer.h"
#include "vuser/ConnectionRoute.h"
#include "vuser/RequestOutcome.h"

class CConnection;
class CSession;
class CPage;
class TakenConnection;

// Room of the proxy host and credentials texts of a plan, terminator included.
constexpr int32_t kProxyTextSize = 256;

// How a set-up reports its progress notes and its failure.
enum class SetUpReport {
  // A page request: the notes are kept for the request block, and a
  // failure writes them before its line. Either kind names a failure in the
  // plan's failure.
  kKeepNotes,
  // A redirect follow-up: every note goes to the log as it comes, and the
  // redirect loop names the failure.
  kLogAtOnce,
};

// Where one request goes and how it gets there. host is a view: the text it
// points at must outlive the plan and must not change while it is in use.
struct ConnectionPlan {
  const char* host = "";  // the request's own target
  int32_t port = 0;
  bool secure = false;
  char proxyHost[kProxyTextSize] = {};
  char proxyCredentials[kProxyTextSize] = {};
  int32_t proxyPort = 0;
  int32_t kind = 0;              // ProxyKind; 0 (direct) when the proxy text is unusable
  const char* connectHost = "";  // the proxy host, or host
  int32_t connectPort = 0;
  SetUpReport report = SetUpReport::kKeepNotes;
  CTextBuffer notes;  // kKeepNotes: the progress lines of the set-up
  std::string failure;  // why the set-up failed, in words

  // The route the connection of this plan is kept and matched under.
  ConnectionRoute Route() const;
};

// Fills plan for a request to host:port: the proxy choice for host, and a
// secure request through a plain HTTP proxy turned into a tunnel.
void PlanConnection(CSession& user, const char* host, int32_t port, bool secure, SetUpReport report,
                    ConnectionPlan& plan);

// Sets the connection's rate limit, then (when it is not open yet) connects
// it, runs the proxy handshake and starts SSL, reporting as plan.report
// says. False after a failure; the caller then drops the connection.
bool SetUpConnection(CSession& user, CConnection* connection, ConnectionPlan& plan);

// What a request text is made of besides the plan and the user's state.
struct RequestText {
  bool post = false;
  const char* path = "/";  // the request line's path
  // A page's GET: the parameters in the user's body are joined to the path
  // as its query ("?", or "&" behind a query that the path has already).
  bool joinQuery = false;
  // The absolute form (plain HTTP proxy) leaves out port 80; a page request
  // leaves out port 0 as well, a follow-up names it.
  bool omitZeroPort = true;
  int32_t keepAlive = 0;
  // A page request's authorization lines: Basic from the settings (when no
  // authValue is given) and the proxy's Basic line; a follow-up has none.
  bool authorization = false;
  const char* authValue = nullptr;  // a complete value, or none
  bool forServer = true;            // authValue as "Authorization: ", else as the proxy's
  bool image = false;               // the image Accept and Pragma lines
};

// Empties the user's request and writes the whole text for page into it:
// request line, content type and length (POST), the common headers, the
// authorization lines, the connection header, the page's custom lines, the
// image lines, the empty line and (POST) the body.
void AppendRequestText(CSession& user, const CPage& page, const ConnectionPlan& plan,
                       const RequestText& text);

// Which request an exchange carries: it decides how the request and the
// response reach the log.
enum class ExchangeKind {
  // A page request (a main page, an NTLM leg, an image): the request block,
  // with the set-up notes, goes out after the exchange, for a failure or
  // when the status is one the log setting writes.
  kPage,
  // A redirect follow-up: its request is written before it goes out, its
  // response whenever the log is on.
  kFollowUp,
};

// How one exchange goes.
struct ExchangeStep {
  ExchangeKind kind = ExchangeKind::kPage;
  bool reused = false;      // the connection was the user's kept one
  bool resendable = false;  // the request may go out twice (vuser/Resend.h)
  int32_t keepAlive = 0;
  bool image = false;  // an image: its status counts nowhere, its body is not logged
  // A page's log lines written while its request was built, for the place
  // before its request text.
  std::string builtLog;
};

// Sends the user's request over the taken connection, reads the response
// into the user's response buffer, gives the connection back, and reads,
// counts (a main request's, in the run's status counts as one of the page
// in progress) and logs the status. The outcome's result is the page time
// or PAGE_RESULT_NETWORK_ERROR; its status is 0 on a failure.
RequestOutcome Exchange(CSession& user, TakenConnection& connection, ConnectionPlan& plan,
                         const ExchangeStep& step);

// printf into a new string: for the failure reasons, never on the way of a
// request that succeeds.
std::string FormatReason(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One request as RunRequest runs it: where it goes, and which page it
// carries how. host is a view that must outlive the request.
struct RequestJob {
  ExchangeKind kind = ExchangeKind::kPage;
  const char* host = "";
  int32_t port = 0;
  bool secure = false;
  CPage* page = nullptr;
  // A follow-up takes only image from these: it carries no authorization
  // lines.
  RequestOptions options;
};

// What a page request and a follow-up write themselves, called by
// RunRequest once the connection stands.
class RequestContent {
 public:
  // Evaluates what the request sends into the user's body (emptied before)
  // and returns the request line's path, a text that lives until the
  // exchange is over. post: the request is a POST (IsPost).
  virtual const char* Evaluate(CSession& user, const ConnectionPlan& plan, bool post) = 0;
  // The request text stands in the user's request buffer; it goes out next.
  virtual void Written(CSession& /*user*/, const ConnectionPlan& /*plan*/,
                       const char* /*path*/) {}

 protected:
  ~RequestContent() = default;
};

// One request, start to end: plans the connection for job (the set-up
// notes kept for a page request, logged at once for a follow-up), opens
// and takes it, sets it up, lets content evaluate the request, writes the
// text and runs the exchange. The order is binding: nothing is evaluated
// before the connection stands, so a request that cannot connect consumes
// no counter value and no random number. outcome gets the exchange's
// outcome, its status not yet classified; a host that cannot be resolved
// and a failed set-up give PAGE_RESULT_NETWORK_ERROR with the reason.
void RunRequest(CSession& user, const RequestJob& job, RequestContent& content,
                RequestOutcome& outcome);

// Sets up the connection that the taken one now holds, as plan says
// (SetUpConnection); a failed set-up drops it. The request sequence and the
// resend's new connection take this step.
bool SetUpTaken(CSession& user, TakenConnection& connection, ConnectionPlan& plan);

// Whether a request of page is a POST: its method is, or it has a content
// template.
bool IsPost(const CPage& page);

// The longest referrer a user keeps.
constexpr size_t kReferrerMax = 511;

// Replaces the user's referrer by the address of a request over plan to
// path: "http://" or "https://", the host, ":port" unless it is the scheme's
// own, and path. A text longer than kReferrerMax leaves the old one. No
// allocation once the referrer's storage has grown to it.
void SetReferrer(CSession& user, const ConnectionPlan& plan, const char* path);

// The text of the user's last page that a main request's parameters and
// content check read: lastPage, or "" for an image (which reads none).
const char* LastPageText(const CSession& user, bool image);

// Appends the decimal text of value to a DynBuf, without printf.
void AppendDecimal(char** buffer, int64_t value);

#endif  // DULP_VUSER_REQUESTPATH_H
