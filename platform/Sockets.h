// Sockets: the engine's IPv4 TCP layer over POSIX sockets.
//
// The engine speaks in Windows Sockets terms: a socket handle that is -1 when
// invalid, a per-thread "last socket error" holding Winsock error numbers, and
// results of -1 (SOCKET_ERROR) on failure. Every socket is close-on-exec and
// starts non-blocking, so that a connect can be waited for with poll();
// SetSocketBlocking then lets sends and receives wait in the kernel, ended by
// the socket's SO_RCVTIMEO and SO_SNDTIMEO. Waits retry EINTR for the time
// that is left; sends never raise SIGPIPE. All calls are thread-safe; the last
// error is per thread.
#ifndef DULP_PLATFORM_SOCKETS_H
#define DULP_PLATFORM_SOCKETS_H

#include <netinet/in.h>

#include <cstdint>

namespace platform {

using Socket = int;
constexpr Socket kInvalidSocket = -1;
constexpr int kSocketError = -1;

// Winsock error numbers the engine reports.
constexpr int32_t kWsaEintr = 10004;
constexpr int32_t kWsaEbadf = 10009;
constexpr int32_t kWsaEacces = 10013;
constexpr int32_t kWsaEfault = 10014;
constexpr int32_t kWsaEinval = 10022;
constexpr int32_t kWsaEmfile = 10024;
constexpr int32_t kWsaEwouldblock = 10035;
constexpr int32_t kWsaEinprogress = 10036;
constexpr int32_t kWsaEalready = 10037;
constexpr int32_t kWsaEnotsock = 10038;
constexpr int32_t kWsaEdestaddrreq = 10039;
constexpr int32_t kWsaEmsgsize = 10040;
constexpr int32_t kWsaEprototype = 10041;
constexpr int32_t kWsaEnoprotoopt = 10042;
constexpr int32_t kWsaEprotonosupport = 10043;
constexpr int32_t kWsaEsocktnosupport = 10044;
constexpr int32_t kWsaEopnotsupp = 10045;
constexpr int32_t kWsaEpfnosupport = 10046;
constexpr int32_t kWsaEafnosupport = 10047;
constexpr int32_t kWsaEaddrinuse = 10048;
constexpr int32_t kWsaEaddrnotavail = 10049;
constexpr int32_t kWsaEnetdown = 10050;
constexpr int32_t kWsaEnetunreach = 10051;
constexpr int32_t kWsaEnetreset = 10052;
constexpr int32_t kWsaEconnaborted = 10053;
constexpr int32_t kWsaEconnreset = 10054;
constexpr int32_t kWsaEnobufs = 10055;
constexpr int32_t kWsaEisconn = 10056;
constexpr int32_t kWsaEnotconn = 10057;
constexpr int32_t kWsaEshutdown = 10058;
constexpr int32_t kWsaEtoomanyrefs = 10059;
constexpr int32_t kWsaEtimedout = 10060;
constexpr int32_t kWsaEconnrefused = 10061;
constexpr int32_t kWsaEloop = 10062;
constexpr int32_t kWsaEnametoolong = 10063;
constexpr int32_t kWsaEhostdown = 10064;
constexpr int32_t kWsaEhostunreach = 10065;
constexpr int32_t kWsaEnotempty = 10066;
constexpr int32_t kWsaEproclim = 10067;
constexpr int32_t kWsaEusers = 10068;
constexpr int32_t kWsaEdquot = 10069;
constexpr int32_t kWsaEstale = 10070;
constexpr int32_t kWsaEremote = 10071;
constexpr int32_t kWsaNotInitialised = 10093;
// The peer ended the connection with an orderly close (a receive gave 0).
constexpr int32_t kWsaEdiscon = 10101;

// INADDR_NONE as InetAddr returns it.
constexpr uint32_t kInaddrNone = 0xFFFFFFFFu;

// Start-up and clean-up are counted: each successful StartupSockets needs
// one CleanupSockets. The first start-up raises the soft RLIMIT_NOFILE to
// the hard limit, since every virtual user holds sockets of its own.
// StartupSockets returns 0. CleanupSockets returns 0, or -1 with last
// error 10093 when nothing was started.
int StartupSockets();
int CleanupSockets();
int32_t SocketStartupCount();

// The calling thread's last socket error, in Winsock numbers.
int32_t GetLastSocketError();
void SetLastSocketError(int32_t error);

// errno to its Winsock namesake; EAGAIN and EINPROGRESS give 10035, EPIPE
// 10054, and anything without a namesake 10022. 0 stays 0.
int32_t MapErrno(int error);

// A non-blocking, close-on-exec IPv4 TCP socket, or kInvalidSocket with the
// last error set.
Socket CreateTcpSocket();

// Switches the socket between blocking (true) and non-blocking mode (FIONBIO).
// 0 or -1 (last error set).
int SetSocketBlocking(Socket s, bool blocking);

// SO_RCVTIMEO and then SO_SNDTIMEO, in milliseconds; SetSendTimeout sets
// SO_SNDTIMEO alone. milliseconds must be > 0: the kernel takes 0 as "no
// time-out". It counts in scheduler ticks, so a blocked call may end up to a
// tick before the time given. 0 or -1 (last error set).
int SetSocketTimeouts(Socket s, int32_t milliseconds);
int SetSendTimeout(Socket s, int32_t milliseconds);

// TCP_NODELAY: every send goes out at once, never held back until the
// peer acknowledges the bytes before it (Nagle's algorithm). 0 or -1 (last
// error set).
int SetSocketNoDelay(Socket s);

// connect(): 0 when connected at once, otherwise -1 with the last error set;
// a connect in progress sets 10035 (WSAEWOULDBLOCK).
int ConnectSocket(Socket s, const sockaddr_in &peer);

// The socket's pending error (SO_ERROR) in Winsock numbers, 0 for none.
int32_t GetSocketPendingError(Socket s);

// What WaitSocket waits for and reports.
constexpr int kWaitRead = 1;
constexpr int kWaitWrite = 2;
constexpr int kWaitError = 4;  // POLLERR, POLLHUP or POLLNVAL

// Waits up to timeoutMs milliseconds (clamped to >= 0) for the events asked.
// Returns a mask of kWait* bits (> 0) when the socket is ready, 0 when the
// time ran out, -1 on failure (last error set). EINTR is retried for the
// time left.
int WaitSocket(Socket s, int events, int32_t timeoutMs);

// send() with MSG_NOSIGNAL added to flags, recv(). The byte count, or -1 with
// the last error set: 10035 when a non-blocking call would block, and when
// the socket's time-out ran out on a blocking one. A blocking send that runs
// out of time after some bytes returns their count. RecvSocket gives 0 when
// the peer has closed, or after a shutdown of the socket's receiving side.
int SendSocket(Socket s, const char *buffer, int length, int flags);
int RecvSocket(Socket s, char *buffer, int length, int flags);

// The number of RecvSocket and SendSocket calls made by the calling thread:
// seams for tests and benchmarks that count system calls.
int64_t SocketRecvCallCount();
int64_t SocketSendCallCount();

// shutdown() with SHUT_RD, SHUT_WR or SHUT_RDWR. 0 or -1 (last error set).
constexpr int kShutdownRead = 0;
constexpr int kShutdownWrite = 1;
constexpr int kShutdownBoth = 2;
int ShutdownSocket(Socket s, int how);

// close(). 0 or -1 (last error set).
int CloseSocketHandle(Socket s);

// A dotted IPv4 text to an address in network byte order, or kInaddrNone.
uint32_t InetAddr(const char *text);

// The first IPv4 address (network byte order) of a host name through
// getaddrinfo (AF_INET), or 0 when the lookup fails.
uint32_t ResolveHostName(const char *name);

// A loopback-style helper: a sockaddr_in for an address in network byte
// order and a port in host byte order.
sockaddr_in MakeSocketAddress(uint32_t addressNetworkOrder, int port);

}  // namespace platform

#endif  // DULP_PLATFORM_SOCKETS_H
