// CSession::SendAndReceive: the timed part of every request. It sends the
// finished request text, reads the status line, the header lines and the
// body (with a length, chunked, or up to the close), measures the page time
// in the mode that `timingmode` selects, floors it to `round`, adds the
// user's traffic and time totals and decides whether the connection stays.
//
// Header lines come through CConnection::ReadLine and body pieces through
// CConnection::Recv; both serve from the connection's receive buffer, so a
// small response costs one receive from the socket.
//
// What a server sends is bounded: the header block (interim blocks, trailers
// and long chunk lines included) may take 1 MiB, at most 16 interim responses
// may come before the final one, and at most 16 MiB of the body is stored.
// The rest of a longer body is received, timed and counted, but not kept.
#include <cstring>
#include <new>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "net/CConnection.h"
#include "platform/Clock.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "vuser/CSession.h"
#include "vuser/HttpText.h"
#include "vuser/PageTime.h"

namespace {

// The request goes out in pieces of this size, so that the bandwidth limit
// applies piece by piece.
constexpr int32_t kSendPiece = 1024;

// Header bytes a response may send before its body.
constexpr int64_t kHeaderBlockMax = 1048576;
// Interim (100 Continue) responses taken before the final one.
constexpr int32_t kInterimMax = 16;
// Body bytes kept in `response`; what extraction and the content check see.
constexpr int64_t kStoredBodyMax = 16 * 1048576;

// The moments that the timing modes take as start and end.
enum TimingMode { kWholeExchange = 0, kSendOnly = 1, kReceiveOnly = 2 };

// What the header block told about the body and the connection.
struct ResponseHead {
  int32_t status = 0;
  int32_t contentLength = -1;  // -1: none given
  bool chunked = false;
  bool keepAlive = true;
  bool statusSeen = false;
};

// The outcome of reading a piece of the response.
enum ReadOutcome { kRead, kEnded, kFailed, kTooLarge, kTooManyInterim };

class Exchange {
 public:
  Exchange(CSession& user, CConnection* connection, int32_t keepAlive)
      : user_(user), connection_(connection) {
    head_.keepAlive = keepAlive != 0;
  }

  int32_t Run(const char* requestText, int32_t length);
  // Whether any byte of the response arrived.
  bool ResponseStarted() const { return responseStarted_; }

 private:
  bool Send(const char* requestText, int32_t length);
  ReadOutcome ReadHeaderBlocks();
  void InspectLine(const char* line);
  int ReadHeaderLine(char* buffer);
  ReadOutcome ReadLineRest(int n, bool store);
  ReadOutcome ReadChunkedBody();
  ReadOutcome ReadChunkLineEnd();
  ReadOutcome ReadPlainBody();
  void Append(const char* bytes, int32_t n) { DynBufAppend(&user_.response, bytes, n); }
  void AppendBody(const char* bytes, int32_t n);
  int32_t Fail(const char* format);
  int32_t FailText(const char* text);
  int32_t PageTime(int64_t end) const;

  CSession& user_;
  CConnection* connection_;
  ResponseHead head_;
  int64_t frequency_ = 0;
  int64_t start_ = 0;
  int64_t headerBytes_ = 0;   // header, interim, trailer and chunk-line bytes
  int32_t interim_ = 0;       // interim blocks read
  int64_t bodyStored_ = 0;    // body bytes kept in `response`
  int64_t bodyDropped_ = 0;   // body bytes received past the stored limit
  bool responseStarted_ = false;
};

int32_t Exchange::Fail(const char* format) {
  const int32_t error = platform::GetLastSocketError();
  user_.LogPrintf(format, error, platform::SocketErrorName(error));
  connection_->Close();
  return -1;
}

int32_t Exchange::FailText(const char* text) {
  user_.LogText(text);
  connection_->Close();
  return -1;
}

// Keeps body bytes up to the stored limit; the rest is only counted.
void Exchange::AppendBody(const char* bytes, int32_t n) {
  int64_t keep = kStoredBodyMax - bodyStored_;
  if (keep > n) keep = n;
  if (keep > 0) {
    Append(bytes, static_cast<int32_t>(keep));
    bodyStored_ += keep;
  }
  if (keep == n) return;
  if (bodyDropped_ == 0) {
    user_.LogPrintf("Body stored up to %lld bytes; the rest is received and counted only.\n",
                    static_cast<long long>(kStoredBodyMax));
  }
  bodyDropped_ += n - (keep > 0 ? keep : 0);
}

// One header, trailer or chunk-size line (or the first piece of a long
// one), counted against the header limit: its length, or -1.
int Exchange::ReadHeaderLine(char* buffer) {
  const int n = connection_->ReadLine(buffer, user_.lineBufferSize);
  if (n > 0 || buffer[0] != '\0') responseStarted_ = true;
  if (n > 0) headerBytes_ += n;
  return n;
}

int32_t Exchange::PageTime(int64_t end) const {
  return FloorPageTime(ElapsedMicroseconds(start_, end, frequency_), user_.testSet->round);
}

bool Exchange::Send(const char* requestText, int32_t length) {
  int32_t sent = 0;
  while (sent < length) {
    const int32_t piece = length - sent < kSendPiece ? length - sent : kSendPiece;
    const int n = connection_->Send(requestText + sent, piece);
    if (n <= 0) break;
    sent += n;
  }
  if (sent >= length) return true;
  const int32_t error = platform::GetLastSocketError();
  user_.LogPrintf("Error (write %d/%d): %d %s\n", sent, length, error,
                  platform::SocketErrorName(error));
  return false;
}

// A line longer than the line buffer arrives in several pieces: the rest is
// read here and kept as part of that one line, never parsed as new lines.
// n is the length of the piece already read.
ReadOutcome Exchange::ReadLineRest(int n, bool store) {
  char* buffer = user_.lineBuffer;
  const int full = user_.lineBufferSize - 1;
  while (n == full && n > 0 && buffer[n - 1] != '\n') {
    if (headerBytes_ > kHeaderBlockMax) return kTooLarge;
    n = ReadHeaderLine(buffer);
    if (n < 0) return kFailed;
    if (store) Append(buffer, n);
  }
  return headerBytes_ > kHeaderBlockMax ? kTooLarge : kRead;
}

void Exchange::InspectLine(const char* line) {
  if (std::strncmp(line, "HTTP", 4) == 0) {
    int32_t minor = -1;
    int32_t status = head_.status;
    if (ReadStatusLine(line, &minor, &status) >= 1 && minor == 0) head_.keepAlive = false;
    head_.status = status;
    head_.statusSeen = true;
    return;
  }
  if (const char* value = HeaderValue(line, "Content-Length:")) {
    head_.contentLength = ParseContentLength(value);
    // A length that cannot be trusted leaves the body's end unknown: the
    // body then runs to the close, and the connection is not kept.
    if (head_.contentLength < 0) head_.keepAlive = false;
  } else if (const char* value = HeaderValue(line, "Transfer-Encoding:")) {
    if (ValueBeginsWith(value, "chunked")) head_.chunked = true;
  } else if (const char* value = HeaderValue(line, "Connection:")) {
    if (ValueBeginsWith(value, "close")) head_.keepAlive = false;
  } else if (const char* value = HeaderValue(line, "Proxy-Connection:")) {
    if (ValueBeginsWith(value, "close")) head_.keepAlive = false;
  }
}

ReadOutcome Exchange::ReadHeaderBlocks() {
  char* line = user_.lineBuffer;
  for (;;) {
    const int n = ReadHeaderLine(line);
    if (n < 0) return kFailed;
    if (headerBytes_ > kHeaderBlockMax) return kTooLarge;
    const bool bareLineFeed = line[0] == '\n';
    const bool emptyLine = n == 2 && line[0] == '\r' && line[1] == '\n';
    // Empty lines before the status line are noise; a bare line feed ends
    // the block and is kept, so the body can be found after it.
    if (!(emptyLine && !head_.statusSeen)) Append(line, n);
    const bool blockEnds = bareLineFeed || (emptyLine && head_.statusSeen);
    if (!blockEnds) {
      InspectLine(line);
      const ReadOutcome rest = ReadLineRest(n, true);
      if (rest != kRead) return rest;
      continue;
    }
    if (head_.status != 100) return kRead;
    // A server that answers with interim responses without end.
    if (++interim_ > kInterimMax) return kTooManyInterim;
    // An interim 100 response: the final one follows on the same connection.
    DynBufClear(user_.response);
    head_.status = 0;
    head_.statusSeen = false;
    head_.contentLength = -1;
    head_.chunked = false;
  }
}

ReadOutcome Exchange::ReadChunkLineEnd() {
  char lineEnd[2];
  int32_t got = 0;
  while (got < 2) {
    const int n = connection_->Recv(lineEnd + got, 2 - got);
    if (n == 0) return kEnded;
    if (n < 0) return kFailed;
    got += n;
  }
  return kRead;
}

ReadOutcome Exchange::ReadChunkedBody() {
  char* buffer = user_.lineBuffer;
  // Each chunk-size line alone is held to the header limit; together they
  // are as many as the body has chunks.
  const int64_t headerBytes = headerBytes_;
  for (;;) {
    headerBytes_ = headerBytes;
    const int n = ReadHeaderLine(buffer);
    int32_t size = n > 0 ? ParseChunkSize(buffer) : -1;
    // A long chunk extension: the size was in the first piece.
    if (n > 0 && ReadLineRest(n, false) != kRead) size = -1;
    if (n < 0 || size < 0) {
      Fail("Error(CHUNKLEN): %d %s\n");
      return kFailed;
    }
    if (size == 0) {
      // Trailer lines up to the empty one; a close there ends the body too.
      for (;;) {
        const int t = ReadHeaderLine(buffer);
        if (t <= 0 || buffer[0] == '\n' || (buffer[0] == '\r' && buffer[1] == '\n')) break;
        // Trailers without end: the body is complete, the connection is not
        // kept in step with the server.
        if (ReadLineRest(t, false) != kRead || headerBytes_ > kHeaderBlockMax) {
          head_.keepAlive = false;
          break;
        }
      }
      return kEnded;
    }
    int32_t left = size;
    while (left > 0) {
      const int32_t want = left < user_.lineBufferSize ? left : user_.lineBufferSize;
      const int got = connection_->Recv(buffer, want);
      // A close before the last chunk cuts the body short.
      if (got == 0) {
        Fail("Error(BODY): %d %s\n");
        return kFailed;
      }
      if (got < 0) {
        Fail("Error(CHUNK): %d %s\n");
        return kFailed;
      }
      AppendBody(buffer, got);
      left -= got;
    }
    const ReadOutcome end = ReadChunkLineEnd();
    if (end == kFailed) {
      Fail("Error(CHUNK): %d %s\n");
      return kFailed;
    }
    if (end == kEnded) {
      Fail("Error(BODY): %d %s\n");
      return kFailed;
    }
  }
}

ReadOutcome Exchange::ReadPlainBody() {
  char* buffer = user_.lineBuffer;
  int64_t bodyRead = 0;
  for (;;) {
    int64_t want = user_.lineBufferSize;
    if (head_.contentLength >= 0) {
      // Never more than the body: the next response on a kept connection
      // must not lose its first bytes to this one.
      const int64_t left = head_.contentLength - bodyRead;
      if (left <= 0) return kEnded;
      if (left < want) want = left;
    }
    const int n = connection_->Recv(buffer, static_cast<int>(want));
    if (n <= 0) {
      // Without a length the close ends the body. With one, a close, an
      // error or a time-out before its end cuts the body short.
      if (head_.contentLength < 0) return kEnded;
      Fail("Error(BODY): %d %s\n");
      return kFailed;
    }
    AppendBody(buffer, n);
    bodyRead += n;
  }
}

int32_t Exchange::Run(const char* requestText, int32_t length) {
  CTestSet& settings = *user_.testSet;
  int32_t mode = settings.timingmode & 15;
  // Modes 3 to 15 have no moments of their own: they time the whole exchange.
  if (mode > kReceiveOnly) mode = kWholeExchange;

  frequency_ = platform::QueryPerformanceFrequency();
  if (mode != kReceiveOnly) start_ = platform::QueryPerformanceCounter();
  const int64_t sendStart = platform::QueryPerformanceCounter();
  const bool sent = Send(requestText, length);
  const int64_t sendEnd = platform::QueryPerformanceCounter();
  user_.bytesSent += static_cast<uint64_t>(length > 0 ? length : 0);
  user_.sendTime += ElapsedMilliseconds(sendStart, sendEnd, frequency_);
  if (!sent) {
    connection_->Close();
    return -1;
  }

  if (mode == kReceiveOnly) start_ = platform::QueryPerformanceCounter();
  const int64_t receiveStart = platform::QueryPerformanceCounter();
  int32_t pageTime = 0;
  if (mode == kSendOnly) pageTime = PageTime(receiveStart);

  switch (ReadHeaderBlocks()) {
    case kFailed:
      return Fail("Error(HDR): %d %s\n");
    case kTooLarge:
      return FailText("Error(HDR): header block exceeds 1048576 bytes\n");
    case kTooManyInterim:
      return FailText("Error(HDR): more than 16 interim responses\n");
    default:
      break;
  }
  if (head_.chunked) {
    if (ReadChunkedBody() == kFailed) return -1;
  } else if (head_.contentLength != 0) {
    if (ReadPlainBody() == kFailed) return -1;
  }

  const int64_t end = platform::QueryPerformanceCounter();
  if (mode != kSendOnly) pageTime = PageTime(end);
  user_.bytesReceived +=
      static_cast<uint64_t>(DynBufLength(user_.response)) + static_cast<uint64_t>(bodyDropped_);
  user_.receiveTime += ElapsedMilliseconds(receiveStart, end, frequency_);
  if (!head_.keepAlive) connection_->Close();
  return pageTime;
}

}  // namespace

int32_t CSession::SendAndReceive(CConnection* connection, const char* requestText,
                                 int32_t length, int32_t keepAlive, bool* noResponse) {
  Exchange exchange(*this, connection, keepAlive);
  int32_t result = -1;
  try {
    result = exchange.Run(requestText, length);
  } catch (const std::bad_alloc&) {
    // Out of memory while reading: the exchange fails like a broken one.
    connection->Close();
  }
  if (noResponse != nullptr) *noResponse = result < 0 && !exchange.ResponseStarted();
  return result;
}
