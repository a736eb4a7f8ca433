// CConnection: one IPv4 TCP connection of a virtual user to a web server or
// a proxy, with time-outs, an optional bandwidth limit, an optional SSL
// channel and an abort that may come from another thread.
//
// The socket is non-blocking while it connects (a fixed wait of its own);
// afterwards sends and receives block in the kernel, ended by SO_RCVTIMEO
// and SO_SNDTIMEO set a little short of the connection's timeout; the rest
// of a wait that runs out is spent on time in poll or under a shorter send
// time-out. Each receive may wait timeout, and each SendAll as a whole. Abort shuts the socket down, which wakes
// a blocked connect, send or receive at once; every later raw call then
// fails with WSAECONNABORTED. The owner's thread makes every call but Abort.
//
// Every socket has TCP_NODELAY: a send goes out at once, never held until
// the peer acknowledges the one before. A failed transfer closes the
// socket, with two exceptions that leave the descriptor to the owner's
// Close: an abort, and a send that the peer's reset or close ended, after
// which the bytes the peer had sent (HasUnreadBytes) can still be read.
#ifndef DULP_NET_CCONNECTION_H
#define DULP_NET_CCONNECTION_H

#include <netinet/in.h>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/CBandwidthAccount.h"
#include "net/SslFailure.h"
#include "platform/Threads.h"
#include "platform/Sockets.h"

class CSslSession;
class CTextSink;

// Raw I/O callback of the SSL channel: bytes moved, 0 when the peer closed,
// -1 on failure, -2 when the transfer is to be retried later.
typedef int (*SslTransportFn)(void *user, char *buffer, int length);

// Proxy kinds as the proxy setting names them.
enum ProxyKind : int32_t {
  kProxyNone = 0,       // "none": direct connection
  kProxyHttp = 1,       // "http:": absolute URI in the request line
  kProxyHttpTunnel = 2, // "httpc:": CONNECT tunnel
  kProxySocks4 = 3,     // "socks4:"
  kProxySocks5 = 4,     // "socks5:"
};

class CConnection {
 public:
  // Size of the receive buffer that Recv and ReadLine refill from the socket
  // when no bandwidth limit is set.
  static constexpr int kReceiveBufferSize = 16384;

  // timeout: seconds that one receive, or one whole SendAll, may wait.
  explicit CConnection(int timeout);
  ~CConnection();

  CConnection(const CConnection &) = delete;
  CConnection &operator=(const CConnection &) = delete;

  // Address and state. address is an IPv4 address in network byte order,
  // port in host byte order.
  int SetPeer(uint32_t address, int port);
  int GetPeer(uint32_t *address, int *port) const;
  int IsOpen() const;
  int SetRate(int bytesPerSecond);

  // Connecting and closing.
  int Connect();
  // Takes s, a connected stream socket made elsewhere (one end of a test's
  // socket pair), as Connect would have made it; what was open is closed.
  void Adopt(platform::Socket s);
  void CloseSocket();
  void ShutdownSsl();
  void Close();
  // Ends every pending and later transfer at once; safe from any thread.
  void Abort();
  // The stop flag of the run the connection works for (the one its
  // constructing thread named, see SetThreadConnectionRun), or nullptr. Once
  // the flag is set, Connect opens nothing and fails with WSAECONNABORTED.
  const int32_t *RunStopFlag() const { return runStop; }

  // Raw transfer: no SSL, no throttling.
  int SendAll(const char *buffer, int length, int flags);
  int RecvSome(char *buffer, int size, int flags);
  int RecvAll(char *buffer, int length, int flags);

  // Transfer of the HTTP client: through SSL when started, throttled when a
  // rate is set: each transfer books its bytes (both directions, on one
  // account per connection) and pauses while they are ahead of the time
  // the rate allows them. Each SetRate with a limit (the client sets it on
  // every request) and each new connection begin a new account.
  int Send(const char *buffer, int length);
  int Recv(char *buffer, int length);
  int ReadLine(char *buffer, int size);
  // Looks, without waiting, whether the peer of an open connection has closed
  // or reset it or sent bytes nobody asked for: one peeking receive that does
  // not wait. Keeps the calling thread's last socket error. True also for a closed connection. A kept connection for
  // which this is true must not carry the next request.
  bool PeerClosedOrTalking() const;
  // Whether bytes from the peer wait to be read, looked at without waiting:
  // buffered ones, or one that a peeking receive finds. After a send that
  // the peer's reset or close ended (the connection then counts as closed,
  // but its bytes stay readable until Close), they are what the peer had
  // answered. Keeps the calling thread's last socket error.
  bool HasUnreadBytes() const;

  // SSL over this connection; protocol is the sslver setting.
  int StartSsl(int protocol);
  // Why the last failed handshake, Send, Recv or ReadLine over SSL failed
  // when TLS itself is the cause: a record cut short by the peer's close, an
  // alert from the server, a record or handshake the library refused.
  // kSslNoFailure when the transport failed (the last socket error names it
  // then), and on a connection without SSL. A new socket clears it.
  const SslFailure &LastSslFailure() const { return sslFailure; }
  static int SslRecvCallback(void *user, char *buffer, int length);
  static int SslSendCallback(void *user, char *buffer, int length);

  // Proxy handshakes over the open connection toward host:port, the target.
  // 0 when the path is set up, -1 on failure. sink may be NULL.
  int ProxyHandshake(const char *host, int port, const char *credentials, int kind,
                     CTextSink *sink);
  int ConnectHttpTunnel(const char *host, int port, const char *credentials, CTextSink *sink);
  int ConnectSocks4(const char *host, int port, const char *credentials, CTextSink *sink);
  int ConnectSocks5(const char *host, int port, const char *credentials, CTextSink *sink);
  // Why the last handshake failed, in words, when the proxy's answer (or its
  // close) is the cause: the status line of a CONNECT reply, a SOCKS reply
  // code and its meaning, a reply of another protocol, a short reply. Empty
  // after a success and after a socket error, which the last socket error
  // then names.
  const std::string &ProxyRefusal() const { return proxyRefusal; }

  // Read-only views for callers and tests.
  platform::Socket GetSocket() const { return sock; }
  int GetTimeout() const { return timeout; }
  int GetRate() const { return rate; }
  CSslSession *GetSsl() const { return ssl; }
  bool IsAborted() const { return aborted.load(std::memory_order_acquire); }
  // Bytes received from the peer but not yet handed to the caller.
  int BufferedBytes() const { return recvEnd - recvStart; }

 private:
  int FailAborted();
  bool RunStopping() const;
  // Closes after a failed transfer, unless an abort left the descriptor to
  // the owner's Close.
  void FailClose();
  int32_t ConnectSocketToPeer(platform::Socket s);
  int32_t UseBlockingTransfers(platform::Socket s);
  int FailTransfer(int32_t error);
  int FailSend(int32_t error);
  // One receive that peeks at a byte without waiting: its result, with the
  // socket error in *error when it failed. Keeps the last socket error.
  int PeekWithoutWaiting(int32_t *error) const;
  int WaitToRead(int64_t deadline);
  int CutSendTimeout(int64_t deadline);
  int RestoreSendTimeout(int32_t waitMs);
  void SetSocket(platform::Socket s);
  int TransferRecv(char *buffer, int length);
  int TransferSend(const char *buffer, int length);
  bool HasBuffered() const;
  int Refill();
  int TakeBuffered(char *buffer, int length);
  void Throttle(int result, int64_t startCounter);
  void DropBuffer();
  void NoteOrderlyClose();
  // Keeps reason as the handshake's refusal; -1.
  int Refuse(std::string reason);
  int ReceiveWhole(unsigned char *buffer, int length, int before);
  int ReceiveHead(unsigned char *buffer, int length, unsigned char version,
                  const char *protocol);
  int ReceiveSocks5BoundAddress(unsigned char addressType);

  platform::Socket sock;
  sockaddr_in peer;
  int32_t rate;
  int64_t frequency;
  int32_t timeout;
  CSslSession *ssl;

  // Abort: set under lock, read by the owner after each wait.
  std::atomic<bool> aborted;
  // The peer's reset or close ended a send: the connection counts as closed,
  // while the bytes the peer sent before stay readable until Close.
  bool sendCutByPeer;
  // True while a send left the socket's SO_SNDTIMEO shorter than timeout.
  bool sendTimeoutCut;
  // Covers every write of sock and the abort's shutdown, so another thread
  // never shuts down a descriptor number that the owner already gave back.
  platform::CriticalSection lock;
  // The bandwidth limit: bytes moved against the time the rate allows them,
  // kept from one transfer to the next; its pauses wait on pauseWake.
  CBandwidthAccount bandwidth;
  // The bandwidth limit's pause waits here; Abort ends it at once.
  std::mutex pauseLock;
  std::condition_variable pauseWake;

  // Receive buffer: raw bytes without SSL, plaintext above SSL_read with it.
  char *recvBuffer;
  int recvStart;
  int recvEnd;
  bool recvRaw;

  const int32_t *runStop;
  std::string proxyRefusal;
  SslFailure sslFailure;
};

#endif  // DULP_NET_CCONNECTION_H
