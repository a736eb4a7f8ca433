/*
 * Implements the sockets layer over POSIX sockets, with Winsock-like results. A failing call
 * returns kSocketError and stores a mapped error number in a thread-local last error, which
 * GetLastSocketError reads. StartupSockets and CleanupSockets keep a process-wide count under a
 * mutex, and the first startup raises the descriptor limit. Sockets start non-blocking. WaitSocket
 * polls against a deadline that holds across EINTR, and send and receive retry EINTR and count
 * their calls per thread.
 */
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {

namespace {

// The last error is per thread, so one thread's failure never overwrites what another thread
// reads.
thread_local int32_t tLastError = 0;
// Incremented on every RecvSocket and SendSocket call, failed ones included, and read back by the
// call-count functions.
thread_local int64_t tRecvCalls = 0;
thread_local int64_t tSendCalls = 0;

std::mutex gStartupMutex;
int32_t gStartupCount = 0;

// Every virtual user needs descriptors of its own: lift the soft limit as
// far as the hard limit allows.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // Nothing to do when the soft limit already equals the hard limit.
  if (limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // For example, tv_sec 5 and tv_nsec 250000000 give 5250 ms.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Captures errno before any other call can change it, and returns kSocketError so callers can
// write `return FailWithErrno();`.
int FailWithErrno() {
  SetLastSocketError(MapErrno(errno));
  return kSocketError;
}

// The milliseconds are split into a timeval, so 2500 becomes tv_sec 2 and tv_usec 500000.
int SetTimeoutOption(Socket s, int option, int32_t milliseconds) {
  timeval tv{};
  tv.tv_sec = milliseconds / 1000;
  tv.tv_usec = (milliseconds % 1000) * 1000;
  if (setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) != 0) return FailWithErrno();
  return 0;
}

}  // namespace

// Never fails. Only the call that finds the count at 0 raises the descriptor limit.
int StartupSockets() {
  std::lock_guard<std::mutex> hold(gStartupMutex);
  if (gStartupCount == 0) RaiseDescriptorLimit();
  ++gStartupCount;
  return 0;
}

int CleanupSockets() {
  std::lock_guard<std::mutex> hold(gStartupMutex);
  // Cleanup without a matching startup reports kWsaNotInitialised and leaves the count at 0.
  if (gStartupCount == 0) {
    SetLastSocketError(kWsaNotInitialised);
    return kSocketError;
  }
  --gStartupCount;
  return 0;
}

int32_t SocketStartupCount() {
  std::lock_guard<std::mutex> hold(gStartupMutex);
  return gStartupCount;
}

int32_t GetLastSocketError() { return tLastError; }

void SetLastSocketError(int32_t error) { tLastError = error; }

// EINPROGRESS maps to would-block, as a pending non-blocking connect does under Winsock. EPIPE
// maps to connection reset. 0 stays 0, and any unlisted errno becomes kWsaEinval.
int32_t MapErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return kWsaEintr;
    case EBADF: return kWsaEbadf;
    case EACCES: return kWsaEacces;
    case EFAULT: return kWsaEfault;
    case EINVAL: return kWsaEinval;
    case EMFILE: return kWsaEmfile;
    case EAGAIN: return kWsaEwouldblock;
    case EINPROGRESS: return kWsaEwouldblock;
    case EALREADY: return kWsaEalready;
    case ENOTSOCK: return kWsaEnotsock;
    case EDESTADDRREQ: return kWsaEdestaddrreq;
    case EMSGSIZE: return kWsaEmsgsize;
    case EPROTOTYPE: return kWsaEprototype;
    case ENOPROTOOPT: return kWsaEnoprotoopt;
    case EPROTONOSUPPORT: return kWsaEprotonosupport;
    case ESOCKTNOSUPPORT: return kWsaEsocktnosupport;
    case EOPNOTSUPP: return kWsaEopnotsupp;
    case EPFNOSUPPORT: return kWsaEpfnosupport;
    case EAFNOSUPPORT: return kWsaEafnosupport;
    case EADDRINUSE: return kWsaEaddrinuse;
    case EADDRNOTAVAIL: return kWsaEaddrnotavail;
    case ENETDOWN: return kWsaEnetdown;
    case ENETUNREACH: return kWsaEnetunreach;
    case ENETRESET: return kWsaEnetreset;
    case ECONNABORTED: return kWsaEconnaborted;
    case ECONNRESET: return kWsaEconnreset;
    case EPIPE: return kWsaEconnreset;
    case ENOBUFS: return kWsaEnobufs;
    case EISCONN: return kWsaEisconn;
    case ENOTCONN: return kWsaEnotconn;
    case ESHUTDOWN: return kWsaEshutdown;
    case ETOOMANYREFS: return kWsaEtoomanyrefs;
    case ETIMEDOUT: return kWsaEtimedout;
    case ECONNREFUSED: return kWsaEconnrefused;
    case ELOOP: return kWsaEloop;
    case ENAMETOOLONG: return kWsaEnametoolong;
    case EHOSTDOWN: return kWsaEhostdown;
    case EHOSTUNREACH: return kWsaEhostunreach;
    case ENOTEMPTY: return kWsaEnotempty;
    case EUSERS: return kWsaEusers;
    case EDQUOT: return kWsaEdquot;
    case ESTALE: return kWsaEstale;
    case EREMOTE: return kWsaEremote;
    default: return kWsaEinval;
  }
}

Socket CreateTcpSocket() {
  // Created non-blocking and close-on-exec; SetSocketBlocking can switch the mode later.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    FailWithErrno();
    return kInvalidSocket;
  }
  return s;
}

int SetSocketBlocking(Socket s, bool blocking) {
  // FIONBIO takes nonzero for non-blocking, so the value is the inverse of `blocking`.
  int nonBlocking = blocking ? 0 : 1;
  if (ioctl(s, FIONBIO, &nonBlocking) != 0) return FailWithErrno();
  return 0;
}

int SetSocketTimeouts(Socket s, int32_t milliseconds) {
  // If the receive timeout fails, the send timeout is never set.
  if (SetTimeoutOption(s, SO_RCVTIMEO, milliseconds) != 0) return kSocketError;
  return SetTimeoutOption(s, SO_SNDTIMEO, milliseconds);
}

int SetSendTimeout(Socket s, int32_t milliseconds) {
  return SetTimeoutOption(s, SO_SNDTIMEO, milliseconds);
}

int SetSocketNoDelay(Socket s) {
  const int on = 1;
  if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return FailWithErrno();
  return 0;
}

int ConnectSocket(Socket s, const sockaddr_in &peer) {
  if (connect(s, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0) return 0;
  return FailWithErrno();
}

// Returns a mapped error number, 0 for none, rather than kSocketError. Reading SO_ERROR also
// clears the pending error.
int32_t GetSocketPendingError(Socket s) {
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return MapErrno(errno);
  return MapErrno(error);
}

// Returns 0 on timeout, a mask of kWait bits on readiness, or kSocketError when poll fails. A
// negative timeout becomes 0, which polls once without waiting.
int WaitSocket(Socket s, int events, int32_t timeoutMs) {
  if (timeoutMs < 0) timeoutMs = 0;
  pollfd entry{};
  entry.fd = s;
  if (events & kWaitRead) entry.events |= POLLIN;
  if (events & kWaitWrite) entry.events |= POLLOUT;
  const int64_t deadline = MonotonicMs() + timeoutMs;
  int32_t left = timeoutMs;
  for (;;) {
    entry.revents = 0;
    int n = poll(&entry, 1, left);
    if (n > 0) break;
    if (n == 0) return 0;
    if (errno != EINTR) return FailWithErrno();
    // After EINTR the wait resumes with only the time left. With a 1000 ms timeout interrupted at
    // 700 ms, poll runs again with 300 ms.
    int64_t remaining = deadline - MonotonicMs();
    if (remaining <= 0) return 0;
    left = static_cast<int32_t>(remaining);
  }
  int ready = 0;
  if (entry.revents & POLLIN) ready |= kWaitRead;
  if (entry.revents & POLLOUT) ready |= kWaitWrite;
  // Error, hang-up and invalid-descriptor conditions are reported as kWaitError even when not
  // requested.
  if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) ready |= kWaitError;
  return ready;
}

int SendSocket(Socket s, const char *buffer, int length, int flags) {
  ++tSendCalls;
  // A negative length is clamped to 0, because the size_t cast would otherwise turn it into a huge
  // count.
  if (length < 0) length = 0;
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, which maps to connection reset,
    // instead of raising SIGPIPE.
    n = send(s, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FailWithErrno();
  return static_cast<int>(n);
}

int RecvSocket(Socket s, char *buffer, int length, int flags) {
  ++tRecvCalls;
  if (length < 0) length = 0;
  ssize_t n;
  do {
    n = recv(s, buffer, static_cast<size_t>(length), flags);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return FailWithErrno();
  // 0 means the peer closed the connection in order, which is distinct from kSocketError.
  return static_cast<int>(n);
}

int64_t SocketRecvCallCount() { return tRecvCalls; }

int64_t SocketSendCallCount() { return tSendCalls; }

int ShutdownSocket(Socket s, int how) {
  // Any value other than read or write shuts down both directions.
  int mode = how == kShutdownRead ? SHUT_RD : how == kShutdownWrite ? SHUT_WR : SHUT_RDWR;
  if (shutdown(s, mode) != 0) return FailWithErrno();
  return 0;
}

int CloseSocketHandle(Socket s) {
  if (close(s) != 0) return FailWithErrno();
  return 0;
}

// The result is in network byte order, ready for MakeSocketAddress. A null text gives kInaddrNone.
uint32_t InetAddr(const char *text) {
  if (text == nullptr) return kInaddrNone;
  in_addr parsed{};
  // inet_aton accepts the same forms as inet_addr, but keeps
  // "255.255.255.255" apart from a failure; both give kInaddrNone here.
  if (inet_aton(text, &parsed) == 0) return kInaddrNone;
  return parsed.s_addr;
}

// Returns the first IPv4 answer in network byte order. Null or empty names, lookup failures and
// answers with no IPv4 entry all give 0.
uint32_t ResolveHostName(const char *name) {
  if (name == nullptr || *name == '\0') return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *answer = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &answer) != 0 || answer == nullptr) return 0;
  uint32_t address = 0;
  for (addrinfo *it = answer; it != nullptr; it = it->ai_next) {
    if (it->ai_family == AF_INET && it->ai_addr != nullptr) {
      address = reinterpret_cast<const sockaddr_in *>(it->ai_addr)->sin_addr.s_addr;
      break;
    }
  }
  freeaddrinfo(answer);
  return address;
}

sockaddr_in MakeSocketAddress(uint32_t addressNetworkOrder, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is cut to 16 bits, so 65616 becomes 80.
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = addressNetworkOrder;
  return address;
}

}  // namespace platform
