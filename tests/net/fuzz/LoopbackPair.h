// A loopback TCP pair for the transport fuzz targets: a CConnection of the
// engine on one end, and the far end that plays the server or the proxy.
// The far end sends the fuzz input, then ends its side of the stream, so the
// engine reads exactly the input and then a close, and nothing ever waits.
#ifndef DULP_TESTS_NET_FUZZ_LOOPBACKPAIR_H
#define DULP_TESTS_NET_FUZZ_LOOPBACKPAIR_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/CConnection.h"

namespace fuzztest {

class LoopbackPair {
 public:
  // Connects `engine` to a listener of its own; the far end is accepted.
  // Aborts the process when loopback is unusable: no input can be fuzzed.
  explicit LoopbackPair(CConnection& engine) {
    static const int listener = Listen(&port_);
    engine.SetPeer(htonl(INADDR_LOOPBACK), port_);
    if (engine.Connect() != 0) std::abort();
    far_ = accept(listener, nullptr, nullptr);
    if (far_ < 0) std::abort();
  }
  // The far end resets rather than closes: no TIME_WAIT is left behind, so
  // millions of runs do not use up the loopback ports.
  ~LoopbackPair() {
    linger reset{1, 0};
    setsockopt(far_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(far_);
  }
  LoopbackPair(const LoopbackPair&) = delete;
  LoopbackPair& operator=(const LoopbackPair&) = delete;

  // The far end sends data whole, then ends its half of the stream. The
  // socket buffers are made large enough for every input the targets take.
  void SendAndEnd(const uint8_t* data, size_t size) {
    int buffer = 1 << 20;
    setsockopt(far_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    size_t sent = 0;
    while (sent < size) {
      const ssize_t n = send(far_, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    shutdown(far_, SHUT_WR);
  }

 private:
  static int Listen(int* port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(s, 64) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    *port = ntohs(address.sin_port);
    return s;
  }

  static inline int port_ = 0;
  int far_ = -1;
};

}  // namespace fuzztest

#endif  // DULP_TESTS_NET_FUZZ_LOOPBACKPAIR_H
