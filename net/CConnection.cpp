#include "net/CConnection.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "net/CConnectionRegistry.h"
#include "net/CSslSession.h"
#include "net/Throttle.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;

// A connect waits this long whatever the timeout setting says.
constexpr int32_t kConnectWaitMs = 600000;

// Restores the calling thread's last socket error when it goes out of scope:
// closing never changes the error that the caller is about to report.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : saved(platform::GetLastSocketError()) {}
  ~LastErrorKeeper() { platform::SetLastSocketError(saved); }
  LastErrorKeeper(const LastErrorKeeper &) = delete;
  LastErrorKeeper &operator=(const LastErrorKeeper &) = delete;

 private:
  int32_t saved;
};

int NegatedError(int32_t error) { return error != 0 ? -error : -1; }

// Transfer deadlines are kept in performance-counter units (100 ns): a wait
// measured in whole milliseconds could end a fraction of one too early.
int64_t CounterUnitsPerMs() { return platform::QueryPerformanceFrequency() / 1000; }

int64_t DeadlineAfter(int32_t milliseconds) {
  return platform::QueryPerformanceCounter() + milliseconds * CounterUnitsPerMs();
}

// The kernel's timer wheel may end a socket time-out up to about an eighth
// of its length late, while poll() ends on time. The socket's time-outs are
// set that much shorter than the wait; the rest of a wait is spent in poll()
// (receive) or under a send time-out cut to what is left (send).
constexpr int32_t kKernelTimerSlackShare = 8;

int32_t KernelTimeoutMs(int32_t waitMs) { return waitMs - waitMs / kKernelTimerSlackShare; }

// Milliseconds left until deadline, rounded up; 0 once it has passed.
int32_t MillisecondsUntil(int64_t deadline) {
  const int64_t left = deadline - platform::QueryPerformanceCounter();
  if (left <= 0) return 0;
  const int64_t unit = CounterUnitsPerMs();
  const int64_t ms = (left + unit - 1) / unit;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
}

}  // namespace

CConnection::CConnection(int timeoutSeconds)
    : sock(platform::kInvalidSocket),
      peer{},
      rate(0),
      frequency(0),
      timeout(timeoutSeconds),
      ssl(nullptr),
      aborted(false),
      sendCutByPeer(false),
      sendTimeoutCut(false),
      recvBuffer(nullptr),
      recvStart(0),
      recvEnd(0),
      recvRaw(true),
      runStop(ThreadConnectionRun()) {
  RegisterConnection(this);
}

CConnection::~CConnection() {
  UnregisterConnection(this);
  // Owners end the SSL session with Close; one left over is only freed here,
  // without traffic.
  if (ssl != nullptr) {
    ssl->Free();
    delete ssl;
    ssl = nullptr;
  }
  CloseSocket();
  delete[] recvBuffer;
}

int CConnection::SetPeer(uint32_t address, int port) {
  Close();
  peer = platform::MakeSocketAddress(address, port);
  return 0;
}

int CConnection::GetPeer(uint32_t *address, int *port) const {
  if (!IsOpen()) return -1;
  *address = peer.sin_addr.s_addr;
  *port = ntohs(peer.sin_port);
  return 0;
}

int CConnection::IsOpen() const {
  return sock != platform::kInvalidSocket && !aborted.load(std::memory_order_acquire) &&
                 !sendCutByPeer
             ? 1
             : 0;
}

int CConnection::SetRate(int bytesPerSecond) {
  int old = rate;
  rate = bytesPerSecond;
  if (bytesPerSecond != 0) {
    frequency = 0;
    frequency = platform::QueryPerformanceFrequency();
    // Each request sets the limit: each begins a new account, so the time
    // between two requests never buys the next one a burst.
    bandwidth.Reset(rate, frequency);
  }
  return old;
}

void CConnection::SetSocket(platform::Socket s) {
  // A new connection begins a new bandwidth account.
  if (rate > 0) bandwidth.Reset(rate, frequency);
  sendCutByPeer = false;
  sslFailure.Clear();
  platform::CriticalSectionLock hold(lock);
  sock = s;
  aborted.store(false, std::memory_order_release);
}

int CConnection::Connect() {
  // An aborted descriptor is still ours to close.
  if (sock != platform::kInvalidSocket) CloseSocket();
  platform::Socket s = platform::CreateTcpSocket();
  if (s == platform::kInvalidSocket) return NegatedError(platform::GetLastSocketError());
  SetSocket(s);
  // A run that is stopping opens no connection. Looked at once the socket is
  // set: a stop that comes later finds it and shuts it down.
  if (RunStopping()) {
    CloseSocket();
    platform::SetLastSocketError(platform::kWsaEconnaborted);
    return NegatedError(platform::kWsaEconnaborted);
  }
  int32_t error = ConnectSocketToPeer(s);
  if (error == 0) return 0;
  platform::SetLastSocketError(error);
  // An aborted connect leaves its descriptor to the owner's Close.
  FailClose();
  return NegatedError(error);
}

bool CConnection::RunStopping() const {
  return runStop != nullptr && platform::InterlockedLoad(runStop) != 0;
}

void CConnection::Adopt(platform::Socket s) {
  if (sock != platform::kInvalidSocket) CloseSocket();
  SetSocket(s);
}

// Connects s to peer within the fixed connect wait: 0, or the Winsock error.
// The socket is non-blocking for the connect only, which poll() waits for. A
// refused or unreachable peer reports its own cause through SO_ERROR; only a
// wait that runs out gives WSAETIMEDOUT.
int32_t CConnection::ConnectSocketToPeer(platform::Socket s) {
  sendTimeoutCut = false;
  // No send waits for the peer to acknowledge the one before it: a request
  // in pieces (under a bandwidth limit, or a TLS write of several records)
  // would otherwise wait for the peer's delayed acknowledgement, 40 ms.
  if (platform::SetSocketNoDelay(s) != 0) return platform::GetLastSocketError();
  bool connected = platform::ConnectSocket(s, peer) == 0;
  if (IsAborted()) return platform::kWsaEconnaborted;
  if (!connected) {
    int32_t error = platform::GetLastSocketError();
    if (error != platform::kWsaEwouldblock) return error;
    int ready = platform::WaitSocket(s, platform::kWaitWrite, kConnectWaitMs);
    if (IsAborted()) return platform::kWsaEconnaborted;
    if (ready < 0) return platform::GetLastSocketError();
    if (ready == 0) return platform::kWsaEtimedout;
    error = platform::GetSocketPendingError(s);
    // The shutdown of an abort shows as a reset: it must not be reported as one.
    if (IsAborted()) return platform::kWsaEconnaborted;
    if (error != 0) return error;
  }
  return UseBlockingTransfers(s);
}

// From here on a send or receive waits inside its one system call, and the
// socket's time-outs end the wait: no poll before each wait. A connection
// whose waits may last no time at all stays non-blocking, since the kernel
// reads a time-out of 0 as none. 0, or the Winsock error.
int32_t CConnection::UseBlockingTransfers(platform::Socket s) {
  const int32_t waitMs = WaitMilliseconds(timeout);
  if (waitMs == 0) return 0;
  if (platform::SetSocketTimeouts(s, KernelTimeoutMs(waitMs)) != 0 ||
      platform::SetSocketBlocking(s, true) != 0) {
    return platform::GetLastSocketError();
  }
  return 0;
}

void CConnection::CloseSocket() {
  DropBuffer();
  sendCutByPeer = false;
  if (sock == platform::kInvalidSocket) return;
  LastErrorKeeper keep;
  platform::Socket s;
  {
    platform::CriticalSectionLock hold(lock);
    s = sock;
    sock = platform::kInvalidSocket;
    aborted.store(false, std::memory_order_release);
  }
  platform::CloseSocketHandle(s);
}

void CConnection::ShutdownSsl() {
  if (ssl != nullptr) {
    LastErrorKeeper keep;
    // The close notification goes out only over a socket that still works.
    if (IsOpen()) {
      ssl->Shutdown();
    } else {
      ssl->Free();
    }
    delete ssl;
    ssl = nullptr;
  }
  CloseSocket();
}

void CConnection::Close() {
  ShutdownSsl();
  CloseSocket();
}

void CConnection::Abort() {
  platform::CriticalSectionLock hold(lock);
  if (sock == platform::kInvalidSocket) return;
  aborted.store(true, std::memory_order_release);
  // A shutdown, not a close: the owner may be inside a call on this
  // descriptor, and only the owner may give the number back.
  LastErrorKeeper keep;
  platform::ShutdownSocket(sock, platform::kShutdownBoth);
  // A pause of the bandwidth limit ends with the abort too.
  std::lock_guard<std::mutex> wake(pauseLock);
  pauseWake.notify_all();
}

int CConnection::FailAborted() {
  platform::SetLastSocketError(platform::kWsaEconnaborted);
  return -1;
}

void CConnection::FailClose() {
  if (!IsAborted() && !sendCutByPeer) CloseSocket();
}

// Fails a transfer with error, or with WSAECONNABORTED after an abort, whose
// shutdown makes the calls fail in other ways. -1.
int CConnection::FailTransfer(int32_t error) {
  if (IsAborted()) return FailAborted();
  platform::SetLastSocketError(error);
  FailClose();
  return -1;
}

// A send that the peer's reset or close ended keeps the descriptor for
// reading: what the peer sent before it (an answer to the part of the
// request it read) is still there. The connection counts as closed from
// here on; the owner's Close ends it. Any other failure is FailTransfer's.
int CConnection::FailSend(int32_t error) {
  if (error != platform::kWsaEconnreset || IsAborted()) return FailTransfer(error);
  platform::SetLastSocketError(error);
  sendCutByPeer = true;
  return -1;
}

// The socket's receive time-out ends a blocked receive before the deadline
// (it is set short, and the kernel counts in ticks): the rest of the wait is
// spent here. 0 when the socket is ready to be read again, -1 after a
// failure (time-out, error or abort).
int CConnection::WaitToRead(int64_t deadline) {
  const int32_t left = MillisecondsUntil(deadline);
  if (left == 0) return FailTransfer(platform::kWsaEtimedout);
  const int ready = platform::WaitSocket(sock, platform::kWaitRead, left);
  if (ready > 0 && !IsAborted()) return 0;
  return FailTransfer(ready == 0 ? platform::kWsaEtimedout : platform::GetLastSocketError());
}

// Before another part of a send: the socket's send time-out is cut to the
// time left until deadline, so the whole send keeps one deadline. A part
// only falls short when the send time-out has (nearly) run out, so this is
// rare. 0, or -1 after a failure (time-out, error or abort).
int CConnection::CutSendTimeout(int64_t deadline) {
  const int32_t left = MillisecondsUntil(deadline);
  if (left == 0) return FailTransfer(platform::kWsaEtimedout);
  if (platform::SetSendTimeout(sock, KernelTimeoutMs(left)) != 0) {
    return FailTransfer(platform::GetLastSocketError());
  }
  sendTimeoutCut = true;
  return 0;
}

// Gives a send time-out cut by an earlier send its full length back.
int CConnection::RestoreSendTimeout(int32_t waitMs) {
  if (platform::SetSendTimeout(sock, KernelTimeoutMs(waitMs)) != 0) {
    return FailTransfer(platform::GetLastSocketError());
  }
  sendTimeoutCut = false;
  return 0;
}

int CConnection::SendAll(const char *buffer, int length, int flags) {
  if (length <= 0) return 0;
  if (IsAborted()) return FailAborted();
  if (sock == platform::kInvalidSocket) {
    platform::SetLastSocketError(platform::kWsaEnotsock);
    return -1;
  }
  const int32_t waitMs = WaitMilliseconds(timeout);
  if (sendTimeoutCut && RestoreSendTimeout(waitMs) != 0) return -1;
  const int64_t deadline = DeadlineAfter(waitMs);
  int sent = 0;
  while (sent < length) {
    int n = platform::SendSocket(sock, buffer + sent, length - sent, flags);
    if (n < 0 && platform::GetLastSocketError() != platform::kWsaEwouldblock) {
      return FailSend(platform::GetLastSocketError());
    }
    if (n > 0) sent += n;
    // Would-block: the socket's send time-out ran out, before the deadline.
    if (sent < length && CutSendTimeout(deadline) != 0) return -1;
  }
  return sent;
}

int CConnection::RecvSome(char *buffer, int size, int flags) {
  if (size <= 0) return 0;
  if (IsAborted()) return FailAborted();
  // Raw bytes that an earlier buffered read took from the socket come first.
  if (recvRaw && recvEnd > recvStart) return TakeBuffered(buffer, size);
  if (sock == platform::kInvalidSocket) {
    platform::SetLastSocketError(platform::kWsaEnotsock);
    return -1;
  }
  const int64_t deadline = DeadlineAfter(WaitMilliseconds(timeout));
  for (;;) {
    int n = platform::RecvSocket(sock, buffer, size, flags);
    if (n > 0) return n;
    // A shutdown by Abort reads as a peer close: it must not be taken as one.
    if (IsAborted()) return FailAborted();
    if (n == 0) return 0;
    if (platform::GetLastSocketError() != platform::kWsaEwouldblock) {
      return FailTransfer(platform::GetLastSocketError());
    }
    // Would-block: the socket's receive time-out ran out.
    if (WaitToRead(deadline) != 0) return -1;
  }
}

int CConnection::RecvAll(char *buffer, int length, int flags) {
  int received = 0;
  while (received < length) {
    int n = RecvSome(buffer + received, length - received, flags);
    if (n < 0) return -1;
    if (n == 0) return received;
    received += n;
  }
  return received;
}

int CConnection::TransferSend(const char *buffer, int length) {
  if (ssl == nullptr) return SendAll(buffer, length, 0);
  const int n = ssl->Write(buffer, length);
  if (n <= 0) sslFailure = ssl->Failure();
  return n;
}

int CConnection::TransferRecv(char *buffer, int length) {
  if (ssl == nullptr) return RecvSome(buffer, length, 0);
  const int n = ssl->Read(buffer, length);
  if (n <= 0) sslFailure = ssl->Failure();
  return n;
}

void CConnection::Throttle(int result, int64_t startCounter) {
  if (result <= 0) return;
  const int64_t pause = bandwidth.Book(result, startCounter, platform::QueryPerformanceCounter());
  if (pause <= 0) return;
  const std::chrono::microseconds wait(pause * kMicrosecondsPerSecond / frequency);
  std::unique_lock<std::mutex> hold(pauseLock);
  pauseWake.wait_for(hold, wait, [this] { return IsAborted(); });
  bandwidth.Woke(platform::QueryPerformanceCounter());
}

int CConnection::Send(const char *buffer, int length) {
  if (length <= 0) return 0;
  const int64_t start = rate > 0 ? platform::QueryPerformanceCounter() : 0;
  int result = TransferSend(buffer, length);
  if (rate > 0) Throttle(result, start);
  if (result <= 0) FailClose();
  return result;
}

bool CConnection::HasBuffered() const {
  // Without SSL the buffer holds raw bytes, with it plaintext: bytes of the
  // other kind belong to the other reader.
  return recvEnd > recvStart && recvRaw == (ssl == nullptr);
}

int CConnection::TakeBuffered(char *buffer, int length) {
  int count = recvEnd - recvStart;
  if (count > length) count = length;
  std::memcpy(buffer, recvBuffer + recvStart, static_cast<size_t>(count));
  recvStart += count;
  if (recvStart == recvEnd) recvStart = recvEnd = 0;
  return count;
}

int CConnection::Refill() {
  if (recvBuffer == nullptr) recvBuffer = new char[kReceiveBufferSize];
  int n = TransferRecv(recvBuffer, kReceiveBufferSize);
  if (n > 0) {
    recvStart = 0;
    recvEnd = n;
    recvRaw = ssl == nullptr;
  }
  return n;
}

void CConnection::DropBuffer() { recvStart = recvEnd = 0; }

int CConnection::Recv(char *buffer, int length) {
  if (length <= 0) return 0;
  int result;
  if (rate > 0) {
    int64_t start = platform::QueryPerformanceCounter();
    result = HasBuffered() ? TakeBuffered(buffer, length) : TransferRecv(buffer, length);
    Throttle(result, start);
  } else if (HasBuffered()) {
    result = TakeBuffered(buffer, length);
  } else if (length >= kReceiveBufferSize) {
    // A read as large as the buffer gains nothing from a copy.
    result = TransferRecv(buffer, length);
  } else {
    result = Refill();
    if (result > 0) result = TakeBuffered(buffer, length);
  }
  if (result == 0) NoteOrderlyClose();
  if (result <= 0) FailClose();
  return result;
}

void CConnection::NoteOrderlyClose() {
  // The failure a caller reports is the close, never a stale would-block.
  if (!IsAborted()) platform::SetLastSocketError(platform::kWsaEdiscon);
}

int CConnection::PeekWithoutWaiting(int32_t *error) const {
  LastErrorKeeper keep;
  char byte;
  const int n = platform::RecvSocket(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  *error = n < 0 ? platform::GetLastSocketError() : 0;
  return n;
}

bool CConnection::PeerClosedOrTalking() const {
  if (!IsOpen()) return true;
  if (recvEnd > recvStart) return true;
  // Would-block means alive and quiet; a close, a reset or a byte means the
  // connection cannot carry a request.
  int32_t error = 0;
  const int n = PeekWithoutWaiting(&error);
  return !(n < 0 && error == platform::kWsaEwouldblock);
}

bool CConnection::HasUnreadBytes() const {
  if (recvEnd > recvStart) return true;
  if (sock == platform::kInvalidSocket || IsAborted()) return false;
  int32_t error = 0;
  return PeekWithoutWaiting(&error) > 0;
}

int CConnection::ReadLine(char *buffer, int size) {
  if (size <= 0) return 0;
  int count = 0;
  if (rate > 0) {
    // Throttled: byte by byte, each byte booked on the bandwidth account
    // as a transfer of its own, so a header line costs its bytes' share.
    while (count < size - 1) {
      char c;
      if (Recv(&c, 1) != 1) {
        buffer[count] = '\0';
        return -1;
      }
      buffer[count++] = c;
      if (c == '\n') break;
    }
    buffer[count] = '\0';
    return count;
  }
  while (count < size - 1) {
    if (!HasBuffered()) {
      const int n = Refill();
      if (n <= 0) {
        if (n == 0) NoteOrderlyClose();
        FailClose();
        buffer[count] = '\0';
        return -1;
      }
    }
    int want = recvEnd - recvStart;
    if (want > size - 1 - count) want = size - 1 - count;
    const char *from = recvBuffer + recvStart;
    const void *lf = std::memchr(from, '\n', static_cast<size_t>(want));
    int take = lf != nullptr ? static_cast<int>(static_cast<const char *>(lf) - from) + 1 : want;
    std::memcpy(buffer + count, from, static_cast<size_t>(take));
    count += take;
    recvStart += take;
    if (recvStart == recvEnd) recvStart = recvEnd = 0;
    if (lf != nullptr) break;
  }
  buffer[count] = '\0';
  return count;
}

int CConnection::StartSsl(int protocol) {
  if (!IsOpen() || ssl != nullptr) return -1;
  ssl = CreateSslSession(protocol, this, SslRecvCallback, SslSendCallback, &sslFailure);
  if (ssl == nullptr) {
    FailClose();
    return -1;
  }
  return 0;
}

int CConnection::SslRecvCallback(void *user, char *buffer, int length) {
  return static_cast<CConnection *>(user)->RecvSome(buffer, length, 0);
}

int CConnection::SslSendCallback(void *user, char *buffer, int length) {
  return static_cast<CConnection *>(user)->SendAll(buffer, length, 0);
}
