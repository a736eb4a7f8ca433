// A connected stream pair for the transport fuzz targets: a CConnection of
// the engine on one end, and the far end that plays the server or the proxy.
// The far end sends the fuzz input, then ends its side of the stream, so the
// engine reads exactly the input and then a close, and nothing ever waits.
//
// The pair is a local (AF_UNIX) socket pair, not a TCP connection: the
// engine's reads and writes are the same calls on a stream socket, and no
// handshake, port or TIME_WAIT is spent per input, which was most of a run's
// time.
#ifndef DULP_TESTS_NET_FUZZ_LOOPBACKPAIR_H
#define DULP_TESTS_NET_FUZZ_LOOPBACKPAIR_H

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/CConnection.h"

namespace fuzztest {

class LoopbackPair {
 public:
  // Gives `engine` one end of a new pair; the far end stays here. Aborts the
  // process when no pair can be made: no input can be fuzzed.
  explicit LoopbackPair(CConnection& engine) {
    int ends[2];
    // Non-blocking, as the engine's own sockets are.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
      std::abort();
    }
    engine.Adopt(ends[0]);
    far_ = ends[1];
  }
  ~LoopbackPair() { close(far_); }
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;

  // The far end sends data whole, then ends its half of the stream. The
  // socket buffer is made large enough for every input the targets take; an
  // input that still does not fit aborts, rather than reach the engine cut.
  void SendAndEnd(const uint8_t* data, size_t size) {
    if (size > kDefaultBuffer) {
      int buffer = kLargeBuffer;
      setsockopt(far_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    }
    size_t sent = 0;
    while (sent < size) {
      const ssize_t n = send(far_, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) std::abort();
      sent += static_cast<size_t>(n);
    }
    shutdown(far_, SHUT_WR);
  }

 private:
  // What a new pair holds unasked, and what the largest input needs.
  static constexpr size_t kDefaultBuffer = 65536;
  static constexpr int kLargeBuffer = 1 << 20;

  int far_ = -1;
};

}  // namespace fuzztest

#endif  // DULP_TESTS_NET_FUZZ_LOOPBACKPAIR_H
