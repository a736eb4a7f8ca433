// CSession: one virtual user, the state of one simulated browser user for the
// length of one run. Run preparation creates the users as an array and fills
// their page copies, counters and result slots; the run loop gives each its
// index and test set and starts its thread. Everything a user's requests need
// that is not a setting of the test set lives here.
//
// The user's result storage is reached through its recorder (results), the
// one writer of what a run keeps of its pages.
//
// A user belongs to its own thread from the thread's start to its end; nothing
// in it is locked.
#ifndef DULP_VUSER_CSESSION_H
#define DULP_VUSER_CSESSION_H

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/CHashTable.h"
#include "net/CHostMemo.h"
#include "platform/Files.h"
#include "testlang/CPage.h"
#include "vuser/CCookieList.h"
#include "vuser/CRequestLines.h"
#include "vuser/CResultRecorder.h"
#include "vuser/ConnectionRoute.h"
#include "vuser/HeaderIndex.h"
#include "vuser/PageEnd.h"
#include "vuser/RequestOutcome.h"

class CTestSet;
class CConnection;
struct ParamNode;


// What the caller of CSession::SendAndReceive tells it beforehand and learns
// of an exchange that failed.
struct ExchangeFailure {
  // In: the caller sends the request once more when the server closes the
  // connection before any byte of the answer, so such a close is not logged
  // as a failure (the caller logs the resend).
  bool resendOnClose = false;
  // Out, on PAGE_RESULT_NETWORK_ERROR: the server closed or reset the
  // connection before any byte of the answer (an aborted connection and a
  // time-out never count).
  bool closedBeforeAnswer = false;
  // Out, on PAGE_RESULT_NETWORK_ERROR: the socket error of the failure (0
  // when the response broke a limit or a rule instead), and what failed in
  // words: the error's name, the broken limit or rule, or why a body that
  // runs to the close did not end there.
  int32_t error = 0;
  std::string what;
};

// Which sequence a thread is walking; the log prints SequenceKindName().
enum SequenceKind : int32_t { InitSeq = 0, TestSeq = 1, FinalSeq = 2 };
const char* SequenceKindName(int32_t kind);

// The 62-character alphabet of random strings, shared read-only by all users,
// and its length, computed once when the library is loaded.
extern const char kRandomAlphabet[];
int32_t InitRandomAlphabetLength();
int32_t RandomAlphabetLength();

class CSession {
 public:
  CSession();
  ~CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  // Prepares the user for a run: counters and traffic totals to 0, referrer
  // and latest host emptied, the recorder's ring (when there is one) and
  // outside tally emptied.
  // Cookies, variables, page copies, buffers, log and run data stay.
  void Reset();

  // Frees every cookie of the list and leaves it empty.
  void FreeCookies();

  // Makes lineBuffer hold at least `size` bytes; its contents are kept.
  // Returns false only when memory cannot be had (the buffer is unchanged).
  bool GrowLineBuffer(int32_t size);

  // Closes and destroys the idle keep-alive connection, if any.
  void DropIdleConnection();

  // --- Random generator and parameter evaluation (ParamEval.cpp) ---

  // A number in [0, n), or 0 without touching the state when n <= 0.
  int32_t Random(int32_t n);
  // Decimal text of min + Random(max - min), the difference taken in 64 bits;
  // max <= min gives min. buffer must hold 12 bytes.
  char* RandomNumber(char* buffer, int32_t min, int32_t max);
  // Appends Random(maxLength - minLength) + minLength alphabet characters.
  void RandomString(std::string& out, int32_t minLength, int32_t maxLength);
  // items[Random(count)], or NULL without drawing when there is no item.
  const char* RandomListItem(int32_t count, const std::string* items);
  // One value of the URL parameter `name` in text (at most 50 looked at), or
  // the empty text; no number is drawn when there is none. *found, when
  // given, tells whether there was one (its value may be empty).
  std::string PickUrlParam(const char* text, const char* name, bool* found = nullptr);
  // A new string (free()) with one value of form field `name` in text, HTML
  // decoded and URL escaped when `escape` is set; NULL when there is none.
  char* PickHiddenField(const char* text, const char* name, int escape);
  // Empties `body` and fills it with the page's parameters for one request.
  void BuildParameters(CPage* page, const char* lastPageText);

  // --- Page request (RequestPage.cpp, RequestPath.cpp, TimedExchange.cpp, ProxyChoice.cpp,
  // DynamicUrl.cpp) ---

  // One request of the page, as options say, with its redirects and content
  // check: its one outcome. A main request keeps the final response's body
  // in lastPage; a 401 or 407 comes back as it is, for the caller to decide.
  RequestOutcome RequestPage(CPage* page, const RequestOptions& options = RequestOptions());
  // Records host and port as the latest ones and appends Host, Referrer,
  // Cookie, the [header] lines, Pragma and X-Forwarded-For to `request`.
  // overTls: the request goes over TLS (direct or through a tunnel), so it
  // may carry the Secure cookies.
  void AddCommonHeaders(const char* host, int32_t port, bool overTls);
  // The timed exchange over an open connection: page time or
  // PAGE_RESULT_NETWORK_ERROR. On a failure, failure (when given) tells how
  // it failed.
  int32_t SendAndReceive(CConnection* connection, const char* requestText, int32_t length,
                         int32_t keepAlive, ExchangeFailure* failure = nullptr);
  // The proxy for host: 1 with the proxy's host, credentials, port and kind,
  // or 0 (kind 0, direct) when the proxy text is unusable.
  int32_t SelectProxy(char* proxyHost, int32_t proxyHostSize, char* credentials,
                      int32_t credentialsSize, int32_t* proxyPort, int32_t* kind,
                      const char* host);
  // Resolves host and takes a connection to host:port for route; NULL when
  // the name cannot be resolved.
  CConnection* OpenConnection(const char* host, int32_t port,
                              const ConnectionRoute& route = ConnectionRoute());
  CConnection* GetConnection(uint32_t address, int32_t port,
                             const ConnectionRoute& route = ConnectionRoute());
  // Keeps an open connection as the idle one (for route) or frees it.
  void ReleaseConnection(CConnection* connection,
                         const ConnectionRoute& route = ConnectionRoute());
  // Resolves a "$action", "$href" or "$var" uri: 1 with the path appended to
  // `request` and copied to path (1024 bytes), or 0.
  int32_t ResolveDynamicUrl(CPage* page, const char* lastPageText, char* path);

  // --- Cookies and redirects (Cookies.cpp, Redirects.cpp) ---

  // Walks a response's header block, the one that the text begins with:
  // stores and deletes cookies, finds the Location (a pointer into text and
  // its length, or NULL). Returns the body. The exchange has read past the
  // interim responses before it; their headers set nothing.
  const char* ParseResponseHeaders(const char* text, const char** location,
                                   int32_t* locationLength);
  // Appends the Cookie header of the cookie list to `request` (nothing when
  // no cookie has a value). A Secure cookie goes only when overTls is true.
  void AppendCookieHeader(bool overTls);
  // A response with status 200, 301 or 302 to a request to
  // host:port, in the user's response buffer, whose exchange gave outcome:
  // reads its headers, then follows the redirects or copies the body into
  // lastPage (a main request's). outcome ends as the page's result, its
  // latest status and, on a failure, its reason: a follow-up's status that
  // fails the page names itself, a follow-up that could not be sent or read
  // names the redirect. A Location with a control byte ("invalid Location")
  // and a chain longer than the follow-ups allowed ("more than 11
  // redirects") fail the page as an HTTP error, named in the log too.
  void HandleResponse(CPage* page, bool image, const char* host, int32_t port, bool secure,
                      RequestOutcome& outcome);
  // One redirect follow-up to location, of an image or a main request:
  // its exchange's outcome, PAGE_RESULT_NETWORK_ERROR when it could not be
  // sent.
  RequestOutcome FollowRedirect(const std::string& location, int32_t* secure,
                                std::string* redirectHost, int32_t* redirectPort, CPage* page,
                                bool image);

  // --- Thread body and sequence walk (SessionRun.cpp) ---

  // The whole work of the user on its thread: the sequences or the script,
  // then FinishRun. Catches every exception. Returns 1.
  int Run();
  // Records the end tick and request count, closes the log and drops the
  // idle connection.
  void FinishRun();
  // Applies the page's "$exportvar" rules to text (ExtractVariables.cpp).
  void ExtractVariables(CPage* page, const char* text);

  // --- What a page counts (PageCounts.cpp) ---
  //
  // A page of a sequence, with its NTLM legs and redirects, or a request of
  // the script, counts its main requests in pagesMade and their statuses in
  // the run's status counts as it goes. A page cut by the stop of the run
  // counts nowhere: what it counted so far is taken back whole. Its result
  // goes to the recorder (results).

  // A page begins: nothing of it is counted yet. RequestPage calls it for
  // the first request of a page (a main request that is not an NTLM leg).
  void BeginPage();
  // Counts a main request's status in the run's status counts (0 to 999;
  // others count nowhere) as one of the page in progress.
  void CountStatus(int32_t status);
  // Whether the stop of the run cut the page that ended with result: the
  // page failed on the network while the run is being stopped at once (the
  // stop closes the connections and opens no new ones), or while the time
  // limit's grace runs, because its latest request could not get a
  // connection (requestStopped): a page that had not gone out. A page the
  // end of the grace cut, or that failed by itself, is not cut by the stop.
  bool CutByStop(int32_t result) const;
  // Whether the end of the time limit's grace failed the page that ended
  // with result: it was still waiting when the run's connections were
  // closed.
  bool FailedByGraceEnd(int32_t result) const;
  // Takes back what the page in progress counted: its main requests from
  // pagesMade and from the run's request counter, its statuses from the
  // run's status counts.
  void WithdrawPage();
  // Ends a page that ran with outcome, for the sequence walk and the
  // script's Request alike. A page that end.stopped or the stop of the run
  // cut is taken back (WithdrawPage): nothing is noticed, recorded or slept,
  // and the answer is false; a stop at once counts it among the run's cut
  // pages, with the time it had been waiting. A page that the end of the
  // time limit's grace failed fails as a network error with the reason "no
  // answer within N s after the run's time was up". Otherwise, in this
  // order: the first failure of
  // its class is named to the host; a success's variables are extracted
  // from lastPage; the result goes to the recorder at end.slot; think
  // sleeps the think time; the run's pages done grows by end.doneIfSucceeded
  // or end.doneIfFailed. Answers true. A page that got an answer (any
  // result but a network error) counts toward the run's longest page.
  bool EndPage(CPage& page, const RequestOutcome& outcome, const PageEnd& end,
               PageThinkTime& think);

  // --- Per-user log (SessionLog.cpp) ---

  // The log file's name for this user: logdir, '/', then the project name up
  // to its last '.', "-<clients>x<requests>-user<index + 1>.log".
  std::string LogFileName() const;
  // Creates the log anew when the `log` setting is not 0; a file that cannot
  // be created leaves the user without a log. A log that cannot be created,
  // or is cut by a failed write or close (a full disk), is named once
  // through the message channel: "user N: the log FILE could not be
  // created (REASON)" or "... could not be written whole (REASON)".
  void OpenLog();
  void CloseLog();
  // Formats at most 4095 characters and writes them when the log is open.
  void LogPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Plain text (connection and handshake notes): never used as a format;
  // credentials of Authorization lines are masked.
  void LogText(const char* text);
  // A request text of `length` bytes, with Authorization and
  // Proxy-Authorization credentials masked; NUL bytes are kept.
  void LogRequest(const char* text, int64_t length);
  // A response of `length` bytes; for an image only its header lines, the
  // text before the first empty line (nothing when there is none).
  void LogResponse(const char* text, int64_t length, bool image);
  // "----- [TestSeq]: page(1) -----" before a page of a sequence.
  void LogPageHeader(int32_t kind, const char* pageName, int32_t iteration);
  // Whether the request and response blocks of a completed request with this
  // status are written: log 1 always, 2 when the status is not 200, other
  // values never (and never without an open log).
  bool LogsExchange(int32_t status) const;
  // Whether a redirect follow-up's response is written (log 1 or 2).
  bool LogsFollowUpResponse() const;
  // Pushes what was written down to the disk.
  void FlushLog();
  // Holds back what is written to the log from now on, so that lines which
  // arise while a request is built, sent and answered can be placed around
  // the request block that the caller writes only afterwards. TakeHeldLog
  // ends the hold and hands over what was held; LogHeld writes such lines
  // as they stand.
  // They are inline: every page passes through them, and with the log off
  // they hold nothing.
  void HoldLog() { logHeld = logFile != platform::kInvalidFile; }
  std::string TakeHeldLog() {
    logHeld = false;
    return heldLog.empty() ? std::string() : std::exchange(heldLog, std::string());
  }
  void LogHeld(const std::string& lines) {
    if (!lines.empty()) WriteLog(lines.data(), static_cast<int64_t>(lines.size()));
  }

  // --- Fields, in the order the design gives them ---
  uint32_t startTick = 0;
  uint32_t endTick = 0;
  int32_t pagesMade = 0;
  int32_t requestsAtStart = 0;
  int32_t requestsAtEnd = 0;
  uint32_t seed = 0;  // random-generator state, wrapping arithmetic
  int32_t index = 0;
  CCookieList cookies;
  platform::FileHandle logFile = platform::kInvalidFile;
  CResultRecorder results;  // views into the run data's result storage
  // The run data's Seq counters (run/CRunData.h owns them), by counter
  // number; empty where the run made none. A counter number outside it
  // names no counter.
  std::span<int32_t> seqCounters;
  uint16_t clientNumber = 0;
  CStringHashTable variables;  // user variables: name -> owned value
  int32_t iterations = 0;
  std::string referrer;  // URL of the latest main request; empty for none
  std::string lastHost;  // host of the latest request
  int32_t lastPort = 0;
  uint64_t bytesSent = 0;
  uint64_t bytesReceived = 0;
  // Requests sent once more on a new connection because the server closed
  // the kept one before any byte of the answer (vuser/Resend.h).
  int32_t requestsSentAgain = 0;
  double sendTime = 0.0;
  double receiveTime = 0.0;
  CHashTable<CPage> pages;  // own copy of every page, by name
  char* response = nullptr;  // DynBuf: header lines and body of the response
  char* request = nullptr;   // DynBuf: request text being built
  char* body = nullptr;      // DynBuf: query string or body being built
  char* lineBuffer = nullptr;  // work buffer for lines and formatting
  char* lastPage = nullptr;    // DynBuf: body of the latest main page, NULs included
  int32_t lineBufferSize = 0;
  CTestSet* testSet = nullptr;            // borrowed
  CConnection* idleConnection = nullptr;  // owned, at most one
  ConnectionRoute idleRoute;              // where the idle connection leads
  // Where the latest main request went, redirects aside: the server, port
  // and scheme that an image address beginning with "/" takes.
  std::string pageHost;
  int32_t pagePort = 0;
  bool pageSecure = false;
  // The page in progress: pagesMade when it began, and the statuses it
  // counted in the run's status counts.
  int32_t pageRequestsMark = 0;
  std::vector<int16_t> pageStatuses;
  uint32_t pageBeginTick = 0;  // when the page in progress began
  // The latest request failed because the run's stop refused or closed its
  // connection.
  bool requestStopped = false;

  // The request path's lines that stay the same between requests (Host,
  // absolute prefix, Basic lines), built once and reused.
  CRequestLines requestLines;
  HeaderIndex headerIndex;  // where the latest response's header fields lie
  CHostMemo hostMemo;       // the hosts this user resolved, before the shared cache
  // The name of the log of this run of the user, and whether its loss has
  // been named.
  std::string logName;
  bool logLossNamed = false;
  // What the log holds back while a request is out (HoldLog).
  std::string heldLog;
  bool logHeld = false;

 private:
  void AppendParamValue(CPage* page, ParamNode* param, const char* name,
                        const char* lastPageText, bool multipart);
  void AppendPiece(ParamNode* piece, const std::string& paramName, const char* lastPageText,
                   bool multipart);
  void AppendFile(const char* path);
  void FreeBuffers();
  void WriteLog(const char* data, int64_t length);
  void NameLostLog(const char* what, int error);
  void WriteMasked(const char* text, int64_t length);
};

// Splits an image URL: scheme 1 for http://, 2 for https://, else 0; host
// (a new string, free()) up to the first '/' after it and cut at ':', whose
// number becomes the port (else 80, or 443 for https); the path from that
// '/' (a new string, or NULL when there is none).
void SplitUrl(const char* url, char** host, int32_t* port, char** path, int32_t* scheme);

#endif  // DULP_VUSER_CSESSION_H
