// CSession::SendAndReceive: the timed part of every request. It sends the
// finished request text, reads the status line, the header lines and the
// body (with a length, chunked, or up to the close), measures the page time
// in the mode that `timingmode` selects, floors it to `round`, adds the
// user's traffic and time totals and decides whether the connection stays.
//
// The response is received in place: header lines through
// CConnection::ReadLine and body pieces through CConnection::Recv go
// straight onto the end of the user's `response`, and each header line is
// looked at once, as it arrives. What the page request needs of the header
// block afterwards (Location, Set-Cookie lines, the body's start) is noted in
// the user's `headerIndex`. Once `response` has grown to the size of the
// responses a page gets, a request allocates nothing here.
//
// What a server sends is bounded by the limits of vuser/FramingLimits.h: the
// header block (interim blocks included), each chunk-size line and the
// trailer block, the interim responses before the final one, and the body
// bytes stored. The rest of a longer body is received, timed and counted,
// but not kept; past any other limit the response fails.
// A body comes whole or the response fails: one that ends before its
// Content-Length or its last chunk, one whose Content-Length is no plain
// decimal number within the 32-bit range or is given twice with different
// values (its end cannot be known), one whose chunk framing is malformed,
// and one without length or chunking (it runs to the close) that a reset, a
// receive error or the time-out ends before the peer's clean close. A TLS
// peer that closes without close_notify ends such a body normally, as many
// servers do so.
//
// Framing follows HTTP/1.1: every 1xx but 101 is an interim response, read
// past; a 1xx, 204 or 304 response ends at its header block, whatever its
// headers say; a body is chunked when its last transfer coding is.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine/CTestSet.h"
#include "foundation/CharClass.h"
#include "foundation/DynBuf.h"
#include "include/dulpcore.h"
#include "net/CConnection.h"
#include "net/SslFailure.h"
#include "platform/Clock.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "vuser/CSession.h"
#include "vuser/FramingLimits.h"
#include "vuser/HeaderIndex.h"
#include "vuser/HttpText.h"
#include "vuser/PageTime.h"
#include "vuser/ResponseClass.h"

namespace {

// Under a bandwidth limit the request goes out in pieces of this size, so
// that the limit applies piece by piece; without one it goes out whole.
constexpr int32_t kSendPiece = 1024;

// Room made at the end of `response` before a header line is read into it.
constexpr int32_t kLineRoom = 4096;
// The largest body piece asked for without a bandwidth limit: as large as
// the connection's receive buffer, so a long body comes straight from the
// socket. A limited connection gets pieces of the work buffer's size.
constexpr int32_t kBodyPiece = CConnection::kReceiveBufferSize;

// The moments that the timing modes take as start and end.
enum TimingMode { kWholeExchange = 0, kSendOnly = 1, kReceiveOnly = 2 };

// What the header block told about the body and the connection.
struct ResponseHead {
  int32_t status = 0;
  int32_t contentLength = -1;  // -1: none given
  // A Content-Length that is no plain decimal number within the 32-bit
  // range, or Content-Length values that differ: the body's end cannot be
  // known.
  bool invalidLength = false;
  bool conflictingLength = false;
  bool chunked = false;
  bool keepAlive = true;
  bool statusSeen = false;
};

// The outcome of reading a piece of the response.
// kMalformed: the bytes break the framing (a chunk not followed by its line
// end).
enum ReadOutcome { kRead, kEnded, kFailed, kTooLarge, kTooManyInterim, kMalformed };

// The bytes a line outside the header block may take: one chunk-size line,
// or the trailer lines together.
struct LineBudget {
  int64_t used;
  int64_t max;
};

// Whether a socket error says that the peer closed or reset the connection.
bool IsPeerClose(int32_t error) {
  return error == platform::kWsaEdiscon || error == platform::kWsaEconnreset;
}

class TimedExchange {
 public:
  TimedExchange(CSession& user, CConnection* connection, int32_t keepAlive,
                ExchangeFailure& failure)
      : user_(user), connection_(connection), index_(user.headerIndex), failure_(failure) {
    head_.keepAlive = keepAlive != 0;
    index_.Clear();
  }

  int32_t Run(const char* requestText, int32_t length);
  // The exchange ends as a failure of the connection: failure_ gets the
  // socket error, the log the line "<label>: <number> <name>", and the
  // connection is closed. -1.
  int32_t Fail(const char* label);

 private:
  int32_t Send(const char* requestText, int32_t length);
  // The request did not go out whole: sent of length bytes. Notes the
  // send's failure, and tells whether the server had answered already (its
  // bytes wait to be read): that answer is then read as the response.
  bool AnswerBeforeSendFailed(int32_t sent, int32_t length);
  // The exchange ends with the failure of the send. -1.
  int32_t FailSend();
  // Whether what an early answer brought holds a whole final status line.
  bool EarlyStatusStands() const;
  // Reads the header blocks and the body: kBodyWhole, or -1 after the
  // failure is logged and the connection closed.
  int32_t ReadResponse();
  ReadOutcome ReadHeaderBlocks();
  ReadOutcome ReadStoredLine(int32_t* lineStart);
  void InspectLine(int32_t lineStart, int32_t n);
  int ReadWorkLine(char* buffer, LineBudget& budget);
  ReadOutcome SkipLineRest(int n, LineBudget& budget);
  ReadOutcome ReadChunkedBody();
  ReadOutcome ReadTrailers();
  ReadOutcome ReadChunkLineEnd();
  ReadOutcome ReadPlainBody();
  // Reads the body the header block announced: kBodyWhole, or -1 after the
  // failure is logged and the connection closed.
  int32_t ReadBody();
  static constexpr int32_t kBodyWhole = 0;
  int32_t FailUndelimitedBody();
  // The exchange ends because TLS failed (tls, not kSslNoFailure): the log
  // gets "<label>: <what>", and the connection is closed. -1.
  int32_t FailTls(const char* label, const SslFailure& tls);
  int ReceiveBody(int64_t want);
  int64_t BodyPiece() const {
    return connection_->GetRate() > 0 ? user_.lineBufferSize : kBodyPiece;
  }
  // The exchange ends because the response broke a limit or a rule (what):
  // the log gets the line "<label>: <what>", and the connection is closed.
  // -1.
  int32_t FailText(const char* label, const std::string& what);
  int32_t PageTime(int64_t end) const;

  CSession& user_;
  CConnection* connection_;
  HeaderIndex& index_;
  ExchangeFailure& failure_;
  ResponseHead head_;
  int64_t frequency_ = 0;
  int64_t start_ = 0;
  int64_t headerBytes_ = 0;   // header and interim bytes
  int32_t interim_ = 0;       // interim blocks read
  int64_t bodyStored_ = 0;    // body bytes kept in `response`
  int64_t bodyDropped_ = 0;   // body bytes received past the stored limit
  bool responseStarted_ = false;
  // A send that failed: its log label, its socket error, and whether the
  // server's answer had come before it (the response is then that answer).
  char sendLabel_[64] = {};
  int32_t sendError_ = 0;
  bool earlyAnswer_ = false;
  bool bodyStarted_ = false;  // the header block has ended, the body is read
};

int32_t TimedExchange::Fail(const char* label) {
  const SslFailure& tls = connection_->LastSslFailure();
  if (tls.kind != kSslNoFailure) return FailTls(label, tls);
  const int32_t error = platform::GetLastSocketError();
  failure_.error = error;
  failure_.what = platform::SocketErrorName(error);
  // A time-out and an abort are never the server's close: the request was
  // taken, or the run is stopping.
  failure_.closedBeforeAnswer =
      !responseStarted_ && IsPeerClose(error) && !connection_->IsAborted();
  if (!(failure_.closedBeforeAnswer && failure_.resendOnClose)) {
    user_.LogPrintf("%s: %d %s\n", label, error, failure_.what.c_str());
  }
  connection_->Close();
  return PAGE_RESULT_NETWORK_ERROR;
}

int32_t TimedExchange::FailTls(const char* label, const SslFailure& tls) {
  failure_.error = 0;
  failure_.what = tls.text;
  // The server did answer, with bytes that broke off or broke the rules.
  failure_.closedBeforeAnswer = false;
  if (tls.kind == kSslRecordCut && bodyStarted_) failure_.what += " before the body ended";
  user_.LogPrintf("%s: %s\n", label, failure_.what.c_str());
  connection_->Close();
  return PAGE_RESULT_NETWORK_ERROR;
}

int32_t TimedExchange::FailText(const char* label, const std::string& what) {
  failure_.error = 0;
  failure_.what = what;
  failure_.closedBeforeAnswer = false;
  user_.LogPrintf("%s: %s\n", label, what.c_str());
  connection_->Close();
  return PAGE_RESULT_NETWORK_ERROR;
}

// Receives at most `want` (> 0) body bytes: straight onto the end of
// `response` while the stored limit allows, past it into the work buffer,
// counted only. The receive's result.
int TimedExchange::ReceiveBody(int64_t want) {
  const int64_t keep = kStoredBodyMax - bodyStored_;
  if (keep <= 0) {
    if (want > user_.lineBufferSize) want = user_.lineBufferSize;
    const int n = connection_->Recv(user_.lineBuffer, static_cast<int>(want));
    if (n <= 0) return n;
    if (bodyDropped_ == 0) {
      user_.LogPrintf("Body stored up to %lld bytes; the rest is received and counted only.\n",
                      static_cast<long long>(kStoredBodyMax));
    }
    bodyDropped_ += n;
    return n;
  }
  if (want > keep) want = keep;
  char* tail = DynBufReserve(&user_.response, static_cast<int32_t>(want));
  const int n = connection_->Recv(tail, static_cast<int>(want));
  if (n > 0) {
    DynBufSetLength(user_.response, DynBufLength(user_.response) + n);
    bodyStored_ += n;
  }
  return n;
}

// One trailer or chunk-size line (or the next piece of a long one) into
// the work buffer, counted in budget: its length, or -1.
int TimedExchange::ReadWorkLine(char* buffer, LineBudget& budget) {
  const int n = connection_->ReadLine(buffer, user_.lineBufferSize);
  if (n > 0 || buffer[0] != '\0') responseStarted_ = true;
  if (n > 0) budget.used += n;
  return n;
}

// Reads one header line, whole, onto the end of `response` and puts its
// start in *lineStart. The line counts against the header limit; a read
// never takes more than one byte past it.
ReadOutcome TimedExchange::ReadStoredLine(int32_t* lineStart) {
  char*& response = user_.response;
  *lineStart = DynBufLength(response);
  for (;;) {
    char* tail = DynBufReserve(&response, kLineRoom);
    int64_t room = DynBufRoom(response);
    const int64_t allowance = kHeaderBlockMax - headerBytes_ + 1;
    if (room > allowance) room = allowance;
    // ReadLine writes up to room bytes and a terminator: the DynBuf keeps a
    // byte for it past its capacity.
    const int n = connection_->ReadLine(tail, static_cast<int>(room) + 1);
    if (n > 0 || tail[0] != '\0') responseStarted_ = true;
    if (n <= 0) {
      // A broken line is not part of the response; its terminator stands.
      DynBufSetLength(response, DynBufLength(response));
      return kFailed;
    }
    DynBufSetLength(response, DynBufLength(response) + n);
    headerBytes_ += n;
    if (headerBytes_ > kHeaderBlockMax) return kTooLarge;
    if (tail[n - 1] == '\n') return kRead;
  }
}

// A body that runs to the close ended otherwise: by a reset, a receive
// error or the time-out. The reason says which; the log line carries the
// socket error and the reason. -1.
int32_t TimedExchange::FailUndelimitedBody() {
  const SslFailure& tls = connection_->LastSslFailure();
  if (tls.kind != kSslNoFailure) return FailTls("Error(BODY)", tls);
  const int32_t error = platform::GetLastSocketError();
  std::string reason;
  if (error == platform::kWsaEconnreset) {
    reason = "the connection was reset before the body ended";
  } else if (error == platform::kWsaEtimedout) {
    reason = "no end of the body within " + std::to_string(connection_->GetTimeout()) + " s";
  } else {
    reason = std::string("the receive failed before the body ended (") +
             platform::SocketErrorName(error) + ")";
  }
  user_.LogPrintf("Error(BODY): %d %s: %s\n", error, platform::SocketErrorName(error),
                  reason.c_str());
  failure_.error = error;
  failure_.what = std::move(reason);
  failure_.closedBeforeAnswer = false;
  connection_->Close();
  return PAGE_RESULT_NETWORK_ERROR;
}

int32_t TimedExchange::PageTime(int64_t end) const {
  return FloorPageTime(ElapsedMicroseconds(start_, end, frequency_), user_.testSet->round);
}

// The bytes sent: the whole request in one send, or under a bandwidth limit
// in pieces of kSendPiece; fewer than length when a send failed.
int32_t TimedExchange::Send(const char* requestText, int32_t length) {
  const int32_t pieceMax = connection_->GetRate() > 0 ? kSendPiece : length;
  int32_t sent = 0;
  while (sent < length) {
    const int32_t piece = length - sent < pieceMax ? length - sent : pieceMax;
    const int n = connection_->Send(requestText + sent, piece);
    if (n <= 0) break;
    sent += n;
  }
  return sent;
}

// A server may answer before it has read the whole request (a 413 to a
// long body, sent after the header block) and close; the rest of the send
// then fails with a reset. The answer came first and is still readable.
bool TimedExchange::AnswerBeforeSendFailed(int32_t sent, int32_t length) {
  std::snprintf(sendLabel_, sizeof sendLabel_, "Error (write %d/%d)", sent, length);
  sendError_ = platform::GetLastSocketError();
  earlyAnswer_ = !connection_->IsAborted() && connection_->HasUnreadBytes();
  // The connection cannot carry another request.
  if (earlyAnswer_) head_.keepAlive = false;
  return earlyAnswer_;
}

int32_t TimedExchange::FailSend() {
  platform::SetLastSocketError(sendError_);
  return Fail(sendLabel_);
}

bool TimedExchange::EarlyStatusStands() const {
  int32_t minor = 0;
  int32_t status = 0;
  return ReadStatusLine(user_.response, &minor, &status) == 2 && !IsInterimStatus(status);
}

// A chunk-size or trailer line longer than the work buffer arrives in
// several pieces: the rest is read and dropped here, never parsed as new
// lines. n is the length of the piece already read. kTooLarge once the
// budget is passed: a read never takes more than a work buffer past it.
ReadOutcome TimedExchange::SkipLineRest(int n, LineBudget& budget) {
  char* buffer = user_.lineBuffer;
  const int full = user_.lineBufferSize - 1;
  while (n == full && n > 0 && buffer[n - 1] != '\n') {
    if (budget.used > budget.max) return kTooLarge;
    n = ReadWorkLine(buffer, budget);
    if (n < 0) return kFailed;
  }
  return budget.used > budget.max ? kTooLarge : kRead;
}

// One header line of the block, stored at lineStart in `response` with its
// line end (n bytes, NUL-terminated).
void TimedExchange::InspectLine(int32_t lineStart, int32_t n) {
  const char* line = user_.response + lineStart;
  if (std::strncmp(line, "HTTP", 4) == 0) {
    int32_t minor = -1;
    int32_t status = head_.status;
    if (ReadStatusLine(line, &minor, &status) >= 1 && minor == 0) head_.keepAlive = false;
    head_.status = status;
    head_.statusSeen = true;
    return;
  }
  size_t valueOffset = 0;
  const HeaderField field =
      index_.NoteLine(line, lineStart, n, &valueOffset);
  // Other lines, and the Location and Set-Cookie lines that the index has
  // noted, do not shape the body.
  if (field == kHeaderOther || field == kHeaderLocation || field == kHeaderSetCookie) return;
  const char* value = line + valueOffset;
  while (IsSpaceOrTab(*value)) ++value;
  switch (field) {
    case kHeaderContentLength: {
      // Equal duplicates are one length; different ones leave no length.
      const int32_t length = ParseContentLength(value);
      if (length == kLengthInvalid) {
        head_.invalidLength = true;
      } else if (length == kLengthConflict ||
                 (head_.contentLength >= 0 && length != head_.contentLength)) {
        head_.conflictingLength = true;
      } else {
        head_.contentLength = length;
      }
      break;
    }
    case kHeaderTransferEncoding:
      // A later Transfer-Encoding line adds its codings to the list: its
      // last coding is the last one so far.
      head_.chunked = LastCodingIsChunked(value);
      break;
    case kHeaderConnection:
    case kHeaderProxyConnection:
      if (ValueBeginsWith(value, "close")) head_.keepAlive = false;
      break;
    default:
      break;
  }
}

ReadOutcome TimedExchange::ReadHeaderBlocks() {
  for (;;) {
    int32_t start = 0;
    const ReadOutcome read = ReadStoredLine(&start);
    if (read != kRead) return read;
    const char* line = user_.response + start;
    const int32_t n = DynBufLength(user_.response) - start;
    const bool bareLineFeed = line[0] == '\n';
    const bool emptyLine = n == 2 && line[0] == '\r' && line[1] == '\n';
    if (emptyLine && !head_.statusSeen) {
      // Empty lines before the status line are noise: not kept.
      DynBufSetLength(user_.response, start);
      continue;
    }
    if (std::memchr(line, '\0', static_cast<size_t>(n)) != nullptr) index_.Spoil();
    // A bare line feed ends the block and is kept, so the body can be found
    // after it.
    const bool blockEnds = bareLineFeed || (emptyLine && head_.statusSeen);
    if (!blockEnds) {
      InspectLine(start, n);
      continue;
    }
    if (!IsInterimStatus(head_.status)) {
      index_.NoteBodyStart(DynBufLength(user_.response));
      return kRead;
    }
    // A server that answers with interim responses without end.
    if (++interim_ > kInterimMax) return kTooManyInterim;
    // An interim response: the final one follows on the same connection.
    DynBufClear(user_.response);
    index_.Clear();
    head_.status = 0;
    head_.statusSeen = false;
    head_.contentLength = -1;
    head_.invalidLength = false;
    head_.conflictingLength = false;
    head_.chunked = false;
  }
}

// The line end after a chunk's data: CR LF or a bare LF; anything else
// there is kMalformed.
ReadOutcome TimedExchange::ReadChunkLineEnd() {
  char c = '\0';
  for (int32_t i = 0; i < 2; ++i) {
    const int n = connection_->Recv(&c, 1);
    if (n == 0) return kEnded;
    if (n < 0) return kFailed;
    if (c == '\n') return kRead;
    if (c != '\r' || i > 0) return kMalformed;
  }
  return kMalformed;
}

// The trailer lines after the last chunk, up to the empty one, held to the
// trailer limit. A close or a failed read there ends the body too.
ReadOutcome TimedExchange::ReadTrailers() {
  char* buffer = user_.lineBuffer;
  LineBudget trailers{0, kTrailerBlockMax};
  for (;;) {
    const int n = ReadWorkLine(buffer, trailers);
    if (n <= 0) return kEnded;
    const bool emptyLine = buffer[0] == '\n' || (buffer[0] == '\r' && buffer[1] == '\n');
    const ReadOutcome rest = SkipLineRest(n, trailers);
    if (rest == kTooLarge) {
      FailText("Error(TRAILER)", TrailerBlockLimitText());
      return kFailed;
    }
    // A line broken off: the body is complete, but the connection is no
    // longer in step with the server.
    if (rest == kFailed) {
      head_.keepAlive = false;
      return kEnded;
    }
    if (emptyLine) return kEnded;
  }
}

ReadOutcome TimedExchange::ReadChunkedBody() {
  char* buffer = user_.lineBuffer;
  for (;;) {
    // Each chunk-size line alone is held to its limit; together they are as
    // many as the body has chunks.
    LineBudget line{0, kChunkLineMax};
    const int n = ReadWorkLine(buffer, line);
    if (n <= 0) {
      Fail("Error(CHUNKLEN)");
      return kFailed;
    }
    const int32_t size = ParseChunkSize(buffer);
    // A long chunk extension: the size was in the first piece.
    const ReadOutcome rest = SkipLineRest(n, line);
    if (rest == kFailed) {
      Fail("Error(CHUNKLEN)");
      return kFailed;
    }
    if (rest == kTooLarge) {
      FailText("Error(CHUNKLEN)", ChunkLineLimitText());
      return kFailed;
    }
    if (size < 0) {
      FailText("Error(CHUNKLEN)", "malformed chunk");
      return kFailed;
    }
    if (size == 0) return ReadTrailers();
    int32_t left = size;
    while (left > 0) {
      const int64_t piece = BodyPiece();
      const int got = ReceiveBody(left < piece ? left : piece);
      // A close before the last chunk cuts the body short.
      if (got == 0) {
        Fail("Error(BODY)");
        return kFailed;
      }
      if (got < 0) {
        Fail("Error(CHUNK)");
        return kFailed;
      }
      left -= got;
    }
    const ReadOutcome end = ReadChunkLineEnd();
    if (end == kFailed) {
      Fail("Error(CHUNK)");
      return kFailed;
    }
    if (end == kEnded) {
      Fail("Error(BODY)");
      return kFailed;
    }
    if (end == kMalformed) {
      FailText("Error(CHUNK)", "malformed chunk");
      return kFailed;
    }
  }
}

ReadOutcome TimedExchange::ReadPlainBody() {
  int64_t bodyRead = 0;
  for (;;) {
    int64_t want = BodyPiece();
    if (head_.contentLength >= 0) {
      // Never more than the body: the next response on a kept connection
      // must not lose its first bytes to this one.
      const int64_t left = head_.contentLength - bodyRead;
      if (left <= 0) return kEnded;
      if (left < want) want = left;
    }
    const int n = ReceiveBody(want);
    if (n == 0 && head_.contentLength < 0) return kEnded;  // the close ends it
    if (n < 0 && head_.contentLength < 0) {
      FailUndelimitedBody();
      return kFailed;
    }
    if (n <= 0) {
      // A close, an error or a time-out before the length cuts it short.
      Fail("Error(BODY)");
      return kFailed;
    }
    bodyRead += n;
  }
}

int32_t TimedExchange::ReadBody() {
  bodyStarted_ = true;
  // A chunked body ends by its chunks, whatever the length says.
  if (head_.chunked) {
    return ReadChunkedBody() == kFailed ? PAGE_RESULT_NETWORK_ERROR : kBodyWhole;
  }
  // A body whose length cannot be known could be cut short unseen.
  if (head_.invalidLength) {
    return FailText("Error(HDR)", "invalid Content-Length");
  }
  if (head_.conflictingLength) {
    return FailText("Error(HDR)", "conflicting Content-Length values");
  }
  if (head_.contentLength == 0) return kBodyWhole;
  return ReadPlainBody() == kFailed ? PAGE_RESULT_NETWORK_ERROR : kBodyWhole;
}

int32_t TimedExchange::ReadResponse() {
  switch (ReadHeaderBlocks()) {
    case kFailed:
      return Fail("Error(HDR)");
    case kTooLarge:
      return FailText("Error(HDR)", HeaderBlockLimitText());
    case kTooManyInterim:
      return FailText("Error(HDR)", InterimLimitText());
    default:
      break;
  }
  // A 101 leaves HTTP: the connection cannot carry another request.
  if (head_.status == kSwitchingProtocolsStatus) head_.keepAlive = false;
  // A response without a body ends at its header block, whatever the
  // headers say about one.
  return HasNoBody(head_.status) ? kBodyWhole : ReadBody();
}

int32_t TimedExchange::Run(const char* requestText, int32_t length) {
  CTestSet& settings = *user_.testSet;
  int32_t mode = settings.timingmode & 15;
  // Modes 3 to 15 have no moments of their own: they time the whole exchange.
  if (mode > kReceiveOnly) mode = kWholeExchange;

  frequency_ = platform::QueryPerformanceFrequency();
  if (mode != kReceiveOnly) start_ = platform::QueryPerformanceCounter();
  const int64_t sendStart = platform::QueryPerformanceCounter();
  const int32_t sent = Send(requestText, length);
  const int64_t sendEnd = platform::QueryPerformanceCounter();
  user_.bytesSent += static_cast<uint64_t>(length > 0 ? length : 0);
  user_.sendTime += ElapsedMilliseconds(sendStart, sendEnd, frequency_);
  if (sent < length && !AnswerBeforeSendFailed(sent, length)) return FailSend();

  if (mode == kReceiveOnly) start_ = platform::QueryPerformanceCounter();
  const int64_t receiveStart = platform::QueryPerformanceCounter();
  int32_t pageTime = 0;
  if (mode == kSendOnly) pageTime = PageTime(receiveStart);

  if (ReadResponse() != kBodyWhole) {
    if (!earlyAnswer_) return PAGE_RESULT_NETWORK_ERROR;
    // An early answer whose status line came whole is the response, however
    // the rest of it ended (that failure is logged); without one, the
    // send's failure is the exchange's.
    if (!EarlyStatusStands()) return FailSend();
    // Its header block may not have ended: what the page request needs of
    // it is read from the text itself.
    index_.Spoil();
  }

  const int64_t end = platform::QueryPerformanceCounter();
  if (mode != kSendOnly) pageTime = PageTime(end);
  if (earlyAnswer_) {
    user_.LogPrintf("%s: %d %s (the server answered before the request was sent whole)\n",
                    sendLabel_, sendError_, platform::SocketErrorName(sendError_));
  }
  user_.bytesReceived +=
      static_cast<uint64_t>(DynBufLength(user_.response)) + static_cast<uint64_t>(bodyDropped_);
  user_.receiveTime += ElapsedMilliseconds(receiveStart, end, frequency_);
  if (!head_.keepAlive) connection_->Close();
  index_.Seal(user_.response, DynBufLength(user_.response));
  return pageTime;
}

}  // namespace

int32_t CSession::SendAndReceive(CConnection* connection, const char* requestText,
                                 int32_t length, int32_t keepAlive, ExchangeFailure* failure) {
  ExchangeFailure unused;
  ExchangeFailure& told = failure != nullptr ? *failure : unused;
  told.closedBeforeAnswer = false;
  told.error = 0;
  told.what.clear();
  TimedExchange exchange(*this, connection, keepAlive, told);
  try {
    return exchange.Run(requestText, length);
  } catch (const std::bad_alloc&) {
    // Out of memory while reading: the exchange fails like a broken one.
    told.closedBeforeAnswer = false;
    told.error = 0;
    told.what = "out of memory";
    connection->Close();
    return PAGE_RESULT_NETWORK_ERROR;
  }
}
