#include "net/CConnection.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>

#include "net/CConnectionRegistry.h"
#include "net/CSslSession.h"
#include "net/Throttle.h"
#include "platform/Clock.h"

namespace {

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

}  // namespace

CConnection::CConnection(int timeoutSeconds)
    : sock(platform::kInvalidSocket),
      peer{},
      rate(0),
      frequency(0),
      timeout(timeoutSeconds),
      ssl(nullptr),
      aborted(false),
      recvBuffer(nullptr),
      recvStart(0),
      recvEnd(0),
      recvRaw(true) {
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
  return sock != platform::kInvalidSocket && !aborted.load(std::memory_order_acquire) ? 1 : 0;
}

int CConnection::SetRate(int bytesPerSecond) {
  int old = rate;
  rate = bytesPerSecond;
  if (bytesPerSecond != 0) {
    frequency = 0;
    frequency = platform::QueryPerformanceFrequency();
  }
  return old;
}

void CConnection::SetSocket(platform::Socket s) {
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
  int32_t error = ConnectSocketToPeer(s);
  if (error == 0) return 0;
  platform::SetLastSocketError(error);
  // An aborted connect leaves its descriptor to the owner's Close.
  FailClose();
  return NegatedError(error);
}

void CConnection::Adopt(platform::Socket s) {
  if (sock != platform::kInvalidSocket) CloseSocket();
  SetSocket(s);
}

// Connects s to peer within the fixed connect wait: 0, or the Winsock error.
// A refused or unreachable peer reports its own cause through SO_ERROR; only
// a wait that runs out gives WSAETIMEDOUT.
int32_t CConnection::ConnectSocketToPeer(platform::Socket s) {
  if (platform::SetSocketTimeouts(s, kConnectWaitMs) != 0) return platform::GetLastSocketError();
  bool connected = platform::ConnectSocket(s, peer) == 0;
  if (IsAborted()) return platform::kWsaEconnaborted;
  if (connected) return 0;
  int32_t error = platform::GetLastSocketError();
  if (error != platform::kWsaEwouldblock) return error;
  int ready = platform::WaitSocket(s, platform::kWaitWrite, kConnectWaitMs);
  if (IsAborted()) return platform::kWsaEconnaborted;
  if (ready < 0) return platform::GetLastSocketError();
  if (ready == 0) return platform::kWsaEtimedout;
  error = platform::GetSocketPendingError(s);
  // The shutdown of an abort shows as a reset: it must not be reported as one.
  return IsAborted() ? platform::kWsaEconnaborted : error;
}

void CConnection::CloseSocket() {
  DropBuffer();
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
  if (!IsAborted()) CloseSocket();
}

// One wait of a transfer: 1 when the socket is ready (or reports an error,
// which the retried call then gives as its own), -1 after a failure that
// has set the last error and closed the socket.
int CConnection::WaitReady(int events) {
  int ready = platform::WaitSocket(sock, events, WaitMilliseconds(timeout));
  if (IsAborted()) return FailAborted();
  if (ready > 0) return 1;
  if (ready == 0) platform::SetLastSocketError(platform::kWsaEtimedout);
  FailClose();
  return -1;
}

int CConnection::SendAll(const char *buffer, int length, int flags) {
  if (length <= 0) return 0;
  if (IsAborted()) return FailAborted();
  if (sock == platform::kInvalidSocket) {
    platform::SetLastSocketError(platform::kWsaEnotsock);
    return -1;
  }
  int sent = 0;
  while (sent < length) {
    int n = platform::SendSocket(sock, buffer + sent, length - sent, flags);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (IsAborted()) return FailAborted();
    if (n < 0 && platform::GetLastSocketError() != platform::kWsaEwouldblock) {
      FailClose();
      return -1;
    }
    if (WaitReady(platform::kWaitWrite) < 0) return -1;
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
  for (;;) {
    int n = platform::RecvSocket(sock, buffer, size, flags);
    if (n > 0) return n;
    // A shutdown by Abort reads as a peer close: it must not be taken as one.
    if (IsAborted()) return FailAborted();
    if (n == 0) return 0;
    if (platform::GetLastSocketError() != platform::kWsaEwouldblock) {
      FailClose();
      return -1;
    }
    if (WaitReady(platform::kWaitRead) < 0) return -1;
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
  if (ssl != nullptr) return ssl->Write(buffer, length);
  return SendAll(buffer, length, 0);
}

int CConnection::TransferRecv(char *buffer, int length) {
  if (ssl != nullptr) return ssl->Read(buffer, length);
  return RecvSome(buffer, length, 0);
}

void CConnection::Throttle(int result, int64_t startCounter) {
  if (rate <= 0 || result <= 0) return;
  int64_t elapsed = 0;
  if (frequency > 0) {
    int64_t now = platform::QueryPerformanceCounter();
    elapsed = (now - startCounter) * 1000 / frequency;
  }
  int32_t pause = ThrottlePauseMs(result, rate, elapsed);
  if (pause <= 0) return;
  std::unique_lock<std::mutex> hold(pauseLock);
  pauseWake.wait_for(hold, std::chrono::milliseconds(pause), [this] { return IsAborted(); });
}

int CConnection::Send(const char *buffer, int length) {
  if (length <= 0) return 0;
  int64_t start = rate > 0 ? platform::QueryPerformanceCounter() : 0;
  int result = TransferSend(buffer, length);
  Throttle(result, start);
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

bool CConnection::PeerClosedOrTalking() const {
  if (!IsOpen()) return true;
  if (recvEnd > recvStart) return true;
  const int ready = platform::WaitSocket(sock, platform::kWaitRead, 0);
  if (ready == 0) return false;
  if (ready < 0) return true;
  char byte;
  const int n = platform::RecvSocket(sock, &byte, 1, MSG_PEEK);
  return !(n < 0 && platform::GetLastSocketError() == platform::kWsaEwouldblock);
}

int CConnection::ReadLine(char *buffer, int size) {
  if (size <= 0) return 0;
  int count = 0;
  if (rate > 0) {
    // Throttled: byte by byte, each byte its own transfer.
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
  ssl = CreateSslSession(protocol, this, SslRecvCallback, SslSendCallback);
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
