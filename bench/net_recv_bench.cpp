// Receive cost of one response header block: microseconds and recv calls
// per block, through the receive buffer (no limit) and byte by byte (a
// limit high enough to cost no pause). An in-process server on 127.0.0.1
// sends the blocks; nothing leaves the machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "net/CConnection.h"
#include "platform/Sockets.h"

namespace {

constexpr int kBlocks = 4000;

std::string HeaderBlock() {
  return "HTTP/1.1 200 OK\r\n"
         "Date: Tue, 15 Dec 2026 19:00:00 GMT\r\n"
         "Server: bench\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "Cache-Control: no-cache\r\n"
         "Set-Cookie: session=0123456789abcdef; path=/\r\n"
         "Connection: keep-alive\r\n"
         "Content-Length: 0\r\n"
         "\r\n";
}

// Accepts one connection and writes kBlocks header blocks to it.
void Serve(int listener) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, 10000) <= 0) return;
  int s = accept(listener, nullptr, nullptr);
  if (s < 0) return;
  std::string all;
  for (int i = 0; i < kBlocks; ++i) all += HeaderBlock();
  size_t sent = 0;
  while (sent < all.size()) {
    ssize_t n = send(s, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // Let the reader finish before the close.
  char b;
  pollfd q{s, POLLIN, 0};
  poll(&q, 1, 30000);
  (void)recv(s, &b, 1, 0);
  close(s);
}

void Run(const char *label, int rate) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = platform::MakeSocketAddress(htonl(INADDR_LOOPBACK), 0);
  bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
  listen(listener, 4);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
  std::thread server(Serve, listener);

  CConnection c(30);
  c.SetPeer(htonl(INADDR_LOOPBACK), ntohs(a.sin_port));
  if (c.Connect() != 0) {
    std::printf("%s: connect failed\n", label);
    server.join();
    close(listener);
    return;
  }
  c.SetRate(rate);
  char line[4096];
  int64_t recvBefore = platform::SocketRecvCallCount();
  auto start = std::chrono::steady_clock::now();
  int blocks = 0;
  for (; blocks < kBlocks; ++blocks) {
    int n;
    while ((n = c.ReadLine(line, sizeof line)) > 2) {
    }
    if (n != 2) break;
  }
  double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                  .count();
  int64_t recvs = platform::SocketRecvCallCount() - recvBefore;
  c.Close();
  server.join();
  close(listener);
  std::printf("%-26s %5d blocks of %zu bytes: %8.2f us/block, %8.2f recv calls/block\n", label,
              blocks, HeaderBlock().size(), blocks ? us / blocks : 0.0,
              blocks ? static_cast<double>(recvs) / blocks : 0.0);
}

}  // namespace

int main() {
  Run("no limit (buffered)", 0);
  Run("limit 1e9 B/s (per byte)", 1000000000);
  return 0;
}
