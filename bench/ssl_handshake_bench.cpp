// Full TLS handshakes per second, and client CPU per handshake, against a
// local openssl s_server (-tls1_2 and -tls1_3). Every connection runs a full
// handshake: the shared context keeps no sessions and asks for no tickets.
#include <arpa/inet.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "net/CConnection.h"
#include "tests/net/NetPeer.h"

namespace {

constexpr int kHandshakes = 300;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void Run(const char *version) {
  nettest::SServer server;
  if (!server.Start({version})) {
    std::printf("%s: s_server did not start\n", version);
    return;
  }
  int done = 0;
  double cpuBefore = CpuSeconds();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kHandshakes; ++i) {
    CConnection c(10);
    c.SetPeer(htonl(INADDR_LOOPBACK), server.port());
    if (c.Connect() != 0) continue;
    if (c.StartSsl(1) == 0) ++done;
    c.Close();
  }
  double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double cpu = CpuSeconds() - cpuBefore;
  std::printf("%-8s %4d handshakes: %7.1f handshakes/s, %6.3f ms client CPU each\n", version,
              done, done / wall, done ? cpu * 1000 / done : 0.0);
}

}  // namespace

int main() {
  Run("-tls1_2");
  Run("-tls1_3");
  return 0;
}
