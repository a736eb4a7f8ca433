#include "net/CConnection.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/CConnectionRegistry.h"
#include "net/Throttle.h"
#include "platform/Sockets.h"
#include "tests/TimeBounds.h"
#include "tests/net/NetPeer.h"

namespace {

using nettest::Json;
using nettest::Loopback;
using nettest::PythonPeer;

using Clock = std::chrono::steady_clock;
using timebounds::NowMs;

// Room that a loaded machine may add to a wait the code times exactly: the
// lower bounds stay exact, the upper ones only tell a wait from a hang.
constexpr int64_t kSlackMs = timebounds::kSlackMs;

// A peer that neither reads nor closes until the test stops it.
const char kStall[] = "{\"stall\": true}";

// Waits until at least n bytes wait unread on the socket; whether they did.
bool BytesArrived(int fd, int n) {
  return timebounds::WaitUntil([&] {
    int waiting = 0;
    return ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= n;
  });
}

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// One script for every connection of the peer.
std::string Script(const std::string &actions) {
  return "{\"connections\": [[" + actions + "]]}";
}

std::unique_ptr<CConnection> ConnectTo(int port, int timeout = 120) {
  auto connection = std::make_unique<CConnection>(timeout);
  connection->SetPeer(Loopback(), port);
  EXPECT_EQ(0, connection->Connect());
  return connection;
}

TEST(ThrottleTest, WaitMillisecondsIsClamped) {
  EXPECT_EQ(120000, WaitMilliseconds(120));
  EXPECT_EQ(1000, WaitMilliseconds(1));
  EXPECT_EQ(2147483647, WaitMilliseconds(3000000));
  EXPECT_EQ(0, WaitMilliseconds(-1));
  EXPECT_EQ(0, WaitMilliseconds(0));
}

TEST(ThrottleTest, TenSendsAtTenKilobytesPerSecond) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"drain\": true}")));
  auto c = ConnectTo(peer.port());
  c->SetRate(10000);
  std::string block(1000, 'x');
  auto start = Clock::now();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(1000, c->Send(block.data(), 1000));
  int64_t took = MsSince(start);
  EXPECT_GE(took, 1000);
  EXPECT_LE(took, 1000 + kSlackMs);
  c->Close();
}

// The client sets the limit on every request: a request on a kept
// connection after an idle gap gets no credit from the gap.
TEST(ThrottleTest, ANewRequestAfterAnIdleGapGetsNoBurst) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"drain\": true}")));
  auto c = ConnectTo(peer.port());
  std::string block(100, 'x');
  c->SetRate(10000);
  ASSERT_EQ(100, c->Send(block.data(), 100));
  // The gap itself is what the test is about.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  c->SetRate(10000);
  auto start = Clock::now();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(100, c->Send(block.data(), 100));
  EXPECT_GE(MsSince(start), 100);
  c->Close();
}

// A header line read byte by byte costs its bytes' share of the rate: each
// byte is booked on the account, and the line as a whole is held to it.
TEST(ThrottleTest, AThrottledHeaderLineTakesItsBytesShare) {
  const std::string line(99, 'h');
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"send\": " + Json(line + "\n") +
                                       "}, {\"drain\": true}")));
  auto c = ConnectTo(peer.port());
  c->SetRate(1000);
  ASSERT_TRUE(BytesArrived(c->GetSocket(), 100));
  char buffer[128];
  auto start = Clock::now();
  ASSERT_EQ(100, c->ReadLine(buffer, sizeof buffer));
  // 100 bytes at 1000 B/s: 1 ms each.
  EXPECT_GE(MsSince(start), 100);
  c->Close();
}

TEST(ConnectionStateTest, PeerRateAndClosedState) {
  CConnection c(30);
  uint32_t address = 0;
  int port = 0;
  EXPECT_EQ(-1, c.GetPeer(&address, &port));
  EXPECT_EQ(0, c.IsOpen());
  EXPECT_EQ(30, c.GetTimeout());
  EXPECT_EQ(0, c.SetRate(1000));
  EXPECT_EQ(1000, c.SetRate(0));
  // Closed: no SSL and no transfer, and the socket is left alone.
  EXPECT_EQ(-1, c.StartSsl(1));
  char b[4];
  EXPECT_EQ(-1, c.RecvSome(b, 4, 0));
  EXPECT_EQ(-1, c.SendAll("ab", 2, 0));
  EXPECT_EQ(0, c.SendAll("ab", 0, 0));
  EXPECT_EQ(0, c.RecvSome(b, 0, 0));

  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"drain\": true}")));
  ASSERT_EQ(0, c.SetPeer(Loopback(), peer.port()));
  ASSERT_EQ(0, c.Connect());
  EXPECT_EQ(1, c.IsOpen());
  ASSERT_EQ(0, c.GetPeer(&address, &port));
  EXPECT_EQ(Loopback(), address);
  EXPECT_EQ(peer.port(), port);
  // SetPeer closes the open connection before it changes the address.
  c.SetPeer(Loopback(), 1);
  EXPECT_EQ(0, c.IsOpen());
  EXPECT_EQ(platform::kInvalidSocket, c.GetSocket());
}

// ReadLine over the buffered path (no limit) and the byte-by-byte path
// (a limit high enough to cost no pause).
class ReadLineTest : public ::testing::TestWithParam<int> {};

TEST_P(ReadLineTest, Table) {
  struct Case {
    const char *name;
    std::string actions;
    int size;
    std::vector<std::string> lines;  // expected texts; "-1" for a failure
  } cases[] = {
      {"status line", "{\"send\": " + Json("HTTP/1.1 200 OK\r\nX") + "}, {\"drain\": true}",
       4096, {"HTTP/1.1 200 OK\r\n"}},
      {"split line",
       "{\"sendsplit\": [\"HTTP/1.\", " + Json("1 200 OK\r\n") + "], \"gap\": 100}, "
       "{\"drain\": true}",
       4096, {"HTTP/1.1 200 OK\r\n"}},
      {"LF only", "{\"send\": " + Json("abc\ndef\n") + "}, {\"drain\": true}", 4096,
       {"abc\n", "def\n"}},
      {"over size - 1", "{\"send\": " + Json("abcdefghijkl\n") + "}, {\"drain\": true}", 8,
       {"abcdefg", "hijkl\n"}},
      {"close after 3", "{\"send\": \"abc\"}, {\"close\": true}", 4096, {"-1"}},
      {"size 1", "{\"send\": " + Json("abc\n") + "}, {\"drain\": true}", 1, {""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PythonPeer peer;
    ASSERT_TRUE(peer.Start("tcp", Script(c.actions)));
    auto connection = ConnectTo(peer.port());
    connection->SetRate(GetParam());
    for (const std::string &expected : c.lines) {
      char line[4096];
      std::memset(line, '#', sizeof line);
      int n = connection->ReadLine(line, c.size);
      if (expected == "-1") {
        EXPECT_EQ(-1, n);
        EXPECT_EQ(0, connection->IsOpen());
      } else {
        ASSERT_EQ(static_cast<int>(expected.size()), n);
        EXPECT_EQ(expected, std::string(line));
      }
    }
    connection->Close();
  }
}

INSTANTIATE_TEST_SUITE_P(BufferedAndThrottled, ReadLineTest, ::testing::Values(0, 100000000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "Buffered" : "Throttled");
                         });

TEST(TransferTest, RecvAllCollectsPiecesOrStopsAtClose) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", "{\"connections\": [[{\"sendsplit\": [\"abc\", \"defgh\"], "
                                "\"gap\": 100}, {\"drain\": true}], "
                                "[{\"send\": \"abc\"}, {\"close\": true}]]}"));
  char b[16] = {};
  auto first = ConnectTo(peer.port());
  EXPECT_EQ(8, first->RecvAll(b, 8, 0));
  EXPECT_EQ("abcdefgh", std::string(b, 8));
  auto second = ConnectTo(peer.port());
  EXPECT_EQ(3, second->RecvAll(b, 8, 0));
  EXPECT_EQ("abc", std::string(b, 3));
}

TEST(TransferTest, AdoptedSocketCarriesBothWaysUntilThePeerCloses) {
  int ends[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends));
  CConnection connection(1);
  connection.Adopt(ends[0]);
  EXPECT_EQ(1, connection.IsOpen());
  ASSERT_EQ(3, send(ends[1], "GET", 3, 0));
  ASSERT_EQ(0, shutdown(ends[1], SHUT_WR));
  EXPECT_EQ(2, connection.SendAll("ok", 2, 0));
  char b[8] = {};
  EXPECT_EQ(3, connection.RecvAll(b, sizeof b, 0));
  EXPECT_EQ("GET", std::string(b, 3));
  ASSERT_EQ(2, recv(ends[1], b, sizeof b, 0));
  EXPECT_EQ("ok", std::string(b, 2));
  EXPECT_EQ(0, connection.Recv(b, sizeof b)) << "the peer's close, then the socket is closed";
  EXPECT_EQ(0, connection.IsOpen());
  close(ends[1]);
}

TEST(TransferTest, PeerCloseLeavesRecvSomeOpenAndClosesRecv) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"close\": true}")));
  char b[16];
  auto raw = ConnectTo(peer.port());
  EXPECT_EQ(0, raw->RecvSome(b, sizeof b, 0));
  EXPECT_EQ(1, raw->IsOpen());
  auto http = ConnectTo(peer.port());
  EXPECT_EQ(0, http->Recv(b, sizeof b));
  EXPECT_EQ(0, http->IsOpen());
}

// Each wait ends by the connection's time-out, exactly: a receive from a
// peer that stalls; a send to a peer that never reads; and a send to a peer
// that reads a little at a time, which keeps the send going in parts: the
// send as a whole has one deadline, not a fresh time-out after each part.
// The error survives the close.
TEST(TransferTest, StallTimesOutAndTheErrorSurvivesClose) {
  // 64 KiB every 50 ms: the whole 64 MiB would take the peer 51 s, far
  // longer than the bound, if each part got a time-out of its own.
  std::string trickle;
  for (int i = 0; i < 1024; ++i) {
    trickle += std::string(i > 0 ? ", " : "") + "{\"recv\": 65536}, {\"sleep\": 50}";
  }
  struct Case {
    const char *name;
    std::string actions;
    bool send;
  } cases[] = {
      {"receive, peer stalls", kStall, false},
      {"send, peer never reads", kStall, true},
      {"send, peer trickles", trickle, true},
  };
  std::string big(64 << 20, 'x');
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    PythonPeer peer;
    ASSERT_TRUE(peer.Start("tcp", Script(k.actions)));
    auto c = ConnectTo(peer.port(), 1);
    auto start = Clock::now();
    if (k.send) {
      EXPECT_EQ(-1, c->SendAll(big.data(), static_cast<int>(big.size()), 0));
    } else {
      EXPECT_EQ(-1, c->RecvSome(big.data(), 16, 0));
    }
    EXPECT_GE(MsSince(start), 1000);
    EXPECT_LE(MsSince(start), 1000 + kSlackMs);
    EXPECT_EQ(platform::kWsaEtimedout, platform::GetLastSocketError());
    EXPECT_EQ(0, c->IsOpen());
    c->Close();
    EXPECT_EQ(platform::kWsaEtimedout, platform::GetLastSocketError());
  }
}

// After the connect, transfers wait in the kernel: a blocking socket whose
// time-outs end within the connection's (the rest of a wait is spent on
// time in poll). A connection without any wait stays non-blocking, so that
// each would-block is a time-out at once. Either way no send waits for the
// peer's acknowledgement of the one before (TCP_NODELAY).
TEST(TransferTest, ConnectedSocketWaitsWithTheConnectionsTimeout) {
  struct Case {
    int timeout;
    bool blocking;
  } cases[] = {{7, true}, {0, false}};
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"drain\": true}")));
  for (const Case &k : cases) {
    SCOPED_TRACE(k.timeout);
    auto c = ConnectTo(peer.port(), k.timeout);
    const int fd = c->GetSocket();
    EXPECT_EQ(k.blocking, (fcntl(fd, F_GETFL) & O_NONBLOCK) == 0);
    int noDelay = 0;
    socklen_t noDelayLength = sizeof noDelay;
    ASSERT_EQ(0, getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &noDelayLength));
    EXPECT_NE(0, noDelay);
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
      timeval tv{};
      socklen_t len = sizeof tv;
      ASSERT_EQ(0, getsockopt(fd, SOL_SOCKET, option, &tv, &len));
      const int64_t ms = static_cast<int64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
      if (k.blocking) {
        EXPECT_GE(ms, k.timeout * 1000 * 3 / 4);
        EXPECT_LE(ms, k.timeout * 1000);
      } else {
        EXPECT_EQ(0, ms);  // none: the socket does not block
      }
    }
    char b[16];
    auto start = Clock::now();
    if (k.timeout == 0) {
      EXPECT_EQ(-1, c->RecvSome(b, sizeof b, 0));
      EXPECT_EQ(platform::kWsaEtimedout, platform::GetLastSocketError());
      EXPECT_LE(MsSince(start), kSlackMs);
    }
    c->Close();
  }
}

// The receive before the data arrives is one blocking call: no would-block
// first, no poll.
TEST(TransferTest, ReceiveBeforeTheDataIsOneCall) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"waitfor\": \"blocked\"}, {\"send\": \"abc\"}, "
                                       "{\"drain\": true}")));
  auto c = ConnectTo(peer.port());
  char b[16];
  // The peer sends once the receive sleeps in the kernel.
  const pid_t caller = timebounds::CurrentThreadId();
  std::atomic<bool> entered{false};
  std::thread releaser([&] {
    EXPECT_TRUE(timebounds::WaitUntilBlocked(caller, entered));
    peer.Release("blocked");
  });
  int64_t before = platform::SocketRecvCallCount();
  entered = true;
  const int got = c->RecvSome(b, sizeof b, 0);
  releaser.join();
  ASSERT_EQ(3, got);
  EXPECT_EQ("abc", std::string(b, 3));
  EXPECT_EQ(1, platform::SocketRecvCallCount() - before);
  c->Close();
}

// A send after the peer's reset fails, without SIGPIPE, and leaves what the
// peer sent before the reset readable: the connection counts as closed, its
// bytes stay until Close.
TEST(TransferTest, ResetPeerFailsWithoutSigpipeAndKeepsItsBytesReadable) {
  PythonPeer peer;
  ASSERT_TRUE(
      peer.Start("tcp", Script("{\"recv\": 1}, {\"send\": \"answer\"}, {\"rst\": true}")));
  auto c = ConnectTo(peer.port());
  ASSERT_EQ(1, c->Send("x", 1));
  // The reset has arrived once the socket reads as hung up.
  pollfd p{c->GetSocket(), POLLRDHUP, 0};
  ASSERT_EQ(1, poll(&p, 1, timebounds::kEventMs));
  std::string block(65536, 'y');
  int result = 0;
  // The first send after a reset may still be taken; the next must fail.
  for (int i = 0; i < 4 && result >= 0; ++i) result = c->Send(block.data(), 65536);
  EXPECT_EQ(-1, result);
  EXPECT_EQ(platform::kWsaEconnreset, platform::GetLastSocketError());
  EXPECT_EQ(0, c->IsOpen());
  EXPECT_TRUE(c->HasUnreadBytes());
  char b[16];
  ASSERT_EQ(6, c->Recv(b, sizeof b));
  EXPECT_EQ("answer", std::string(b, 6));
  EXPECT_FALSE(c->HasUnreadBytes());
  c->Close();
  EXPECT_EQ(platform::kInvalidSocket, c->GetSocket());
}

TEST(TransferTest, RefusedConnectReportsTheRealCause) {
  CConnection c(5);
  c.SetPeer(Loopback(), nettest::FreePort());
  EXPECT_EQ(-platform::kWsaEconnrefused, c.Connect());
  EXPECT_EQ(platform::kWsaEconnrefused, platform::GetLastSocketError());
  EXPECT_EQ(0, c.IsOpen());
  EXPECT_EQ(platform::kInvalidSocket, c.GetSocket());
}

// The receive buffer: a whole response taken with one recv, and bytes past
// it kept for the next response on the same connection.
TEST(ReceiveBufferTest, HeaderAndBodyCostOneRecvAndKeepAliveKeepsTheRest) {
  std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\n";
  while (header.size() < 198) header += "X-Pad: " + std::string(20, 'p') + "\r\n";
  header.resize(198 - 2);
  header += "\r\n\r\n";
  std::string body(1024, 'b');
  std::string second = "HTTP/1.1 204 No Content\r\n\r\n";
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"send\": " + Json(header + body + second) +
                                       "}, {\"drain\": true}")));
  auto c = ConnectTo(peer.port());
  ASSERT_TRUE(BytesArrived(c->GetSocket(), static_cast<int>((header + body + second).size())));
  int64_t before = platform::SocketRecvCallCount();
  char line[4096];
  std::string headers;
  for (int i = 0; i < 100; ++i) {
    ASSERT_GT(c->ReadLine(line, sizeof line), 0);
    headers += line;
    if (std::string(line) == "\r\n") break;
  }
  EXPECT_EQ(header.size(), headers.size());
  char work[4096];
  ASSERT_EQ(1024, c->Recv(work, 1024));
  EXPECT_EQ(body, std::string(work, 1024));
  EXPECT_EQ(1, platform::SocketRecvCallCount() - before);
  ASSERT_EQ(25, c->ReadLine(line, sizeof line));
  EXPECT_EQ("HTTP/1.1 204 No Content\r\n", std::string(line));
  EXPECT_EQ(1, platform::SocketRecvCallCount() - before);
  // Closing drops what was left.
  c->Close();
  EXPECT_EQ(0, c->BufferedBytes());
}

TEST(ReceiveBufferTest, RawReadsTakeBufferedBytesFirst) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"send\": " + Json("line\nrest") +
                                       "}, {\"drain\": true}")));
  auto c = ConnectTo(peer.port());
  ASSERT_TRUE(BytesArrived(c->GetSocket(), 9));
  char b[16];
  ASSERT_EQ(5, c->ReadLine(b, sizeof b));
  EXPECT_EQ(4, c->BufferedBytes());
  ASSERT_EQ(4, c->RecvAll(b, 4, 0));
  EXPECT_EQ("rest", std::string(b, 4));
}

// The keep-alive check before a kept connection carries the next request:
// one peek that does not wait, and the caller's last error untouched.
TEST(KeepAliveCheckTest, PeerClosedOrTalking) {
  struct Case {
    const char *name;
    std::string actions;
    bool expected;
  } cases[] = {
      {"quiet", "{\"drain\": true}", false},
      {"closed", "{\"close\": true}", true},
      {"reset", "{\"rst\": true}", true},
      {"talking", "{\"send\": \"x\"}, {\"drain\": true}", true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    PythonPeer peer;
    ASSERT_TRUE(peer.Start("tcp", Script(k.actions)));
    auto c = ConnectTo(peer.port());
    if (k.expected) {
      // Wait until what the peer did has arrived.
      pollfd p{c->GetSocket(), POLLIN, 0};
      ASSERT_EQ(1, poll(&p, 1, timebounds::kEventMs));
    }
    platform::SetLastSocketError(platform::kWsaEtimedout);
    int64_t before = platform::SocketRecvCallCount();
    EXPECT_EQ(k.expected, c->PeerClosedOrTalking());
    EXPECT_EQ(1, platform::SocketRecvCallCount() - before);
    EXPECT_EQ(platform::kWsaEtimedout, platform::GetLastSocketError());
    // The peek leaves the bytes to the reader.
    if (k.name == std::string("talking")) {
      char b;
      EXPECT_EQ(1, c->Recv(&b, 1));
    }
    c->Close();
    EXPECT_TRUE(c->PeerClosedOrTalking());
  }
}

// Aborts from another thread end blocked calls at once, long before their
// time-outs, and leave the descriptor to the owner's Close.

// Makes call on this thread while another thread aborts every connection
// once the call sleeps in the kernel; the milliseconds from the abort to the
// call's return.
template <typename Call>
int64_t MsFromAbortToReturn(Call call) {
  const pid_t caller = timebounds::CurrentThreadId();
  std::atomic<bool> entered{false};
  std::atomic<int64_t> abortedAt{0};
  std::thread aborter([&] {
    EXPECT_TRUE(timebounds::WaitUntilBlocked(caller, entered));
    abortedAt = NowMs();
    CloseAllConnections();
  });
  entered = true;
  call();
  const int64_t endedAt = NowMs();
  aborter.join();
  return endedAt - abortedAt.load();
}
TEST(AbortTest, BlockedRecvSomeEndsAtOnce) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script(kStall)));
  auto c = ConnectTo(peer.port(), 120);
  char b[16];
  // The call ends with the abort, long before its 120 s time-out.
  EXPECT_LE(MsFromAbortToReturn([&] { EXPECT_EQ(-1, c->RecvSome(b, sizeof b, 0)); }),
            kSlackMs);
  EXPECT_EQ(platform::kWsaEconnaborted, platform::GetLastSocketError());
  EXPECT_EQ(0, c->IsOpen());
  uint32_t address;
  int port;
  EXPECT_EQ(-1, c->GetPeer(&address, &port));
  ASSERT_NE(platform::kInvalidSocket, c->GetSocket());
  EXPECT_NE(-1, fcntl(c->GetSocket(), F_GETFD));
  // Later calls fail the same way, not as a peer close.
  EXPECT_EQ(-1, c->Recv(b, sizeof b));
  EXPECT_EQ(platform::kWsaEconnaborted, platform::GetLastSocketError());
  c->Close();
  EXPECT_EQ(platform::kInvalidSocket, c->GetSocket());
  // The connection can be used again.
  EXPECT_EQ(0, c->Connect());
  EXPECT_EQ(1, c->IsOpen());
  c->Close();
}

TEST(AbortTest, BlockedSendAllEndsAtOnce) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script(kStall)));
  auto c = ConnectTo(peer.port(), 120);
  // The peer never reads: the send blocks once the buffers are full.
  std::string big(64 << 20, 'x');
  EXPECT_LE(MsFromAbortToReturn([&] {
              EXPECT_EQ(-1, c->SendAll(big.data(), static_cast<int>(big.size()), 0));
            }),
            kSlackMs);
  EXPECT_EQ(platform::kWsaEconnaborted, platform::GetLastSocketError());
  EXPECT_EQ(0, c->IsOpen());
  ASSERT_NE(platform::kInvalidSocket, c->GetSocket());
  EXPECT_NE(-1, fcntl(c->GetSocket(), F_GETFD));
  // Every raw call after the abort fails the same way.
  char b[4];
  EXPECT_EQ(-1, c->SendAll("x", 1, 0));
  EXPECT_EQ(platform::kWsaEconnaborted, platform::GetLastSocketError());
  EXPECT_EQ(-1, c->RecvSome(b, sizeof b, 0));
  EXPECT_EQ(platform::kWsaEconnaborted, platform::GetLastSocketError());
  c->Close();
}

TEST(AbortTest, HungConnectEndsAtOnce) {
  PythonPeer hold;
  ASSERT_TRUE(hold.Start("hold"));
  CConnection c(120);
  c.SetPeer(Loopback(), hold.port());
  // The connect ends with the abort, long before its 600 s wait.
  EXPECT_LE(
      MsFromAbortToReturn([&] { EXPECT_EQ(-platform::kWsaEconnaborted, c.Connect()); }),
      kSlackMs);
  EXPECT_EQ(0, c.IsOpen());
  ASSERT_NE(platform::kInvalidSocket, c.GetSocket());
  EXPECT_NE(-1, fcntl(c.GetSocket(), F_GETFD));
  c.Close();
  EXPECT_EQ(platform::kInvalidSocket, c.GetSocket());
}

TEST(AbortTest, BandwidthPauseEndsAtOnce) {
  // 1000 bytes at 10 bytes per second: a pause of 100 s after the send.
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"drain\": true}")));
  auto c = ConnectTo(peer.port());
  c->SetRate(10);
  std::string block(1000, 'x');
  EXPECT_LE(MsFromAbortToReturn([&] { EXPECT_EQ(1000, c->Send(block.data(), 1000)); }),
            kSlackMs);
  EXPECT_EQ(-1, c->Send(block.data(), 1000));
  EXPECT_EQ(platform::kWsaEconnaborted, platform::GetLastSocketError());
  c->Close();
}

TEST(AbortTest, ClosedConnectionsAreLeftAlone) {
  int before = TheConnectionRegistry().Count();
  {
    CConnection a(5), b(5);
    EXPECT_EQ(before + 2, TheConnectionRegistry().Count());
    CloseAllConnections();
    EXPECT_FALSE(a.IsAborted());
    EXPECT_FALSE(b.IsAborted());
  }
  EXPECT_EQ(before, TheConnectionRegistry().Count());
}

// A run's stop closes the connections of that run only, and once its flag
// is set the run opens no new connection; another run's go on.
TEST(AbortTest, ARunsStopClosesItsOwnConnectionsAndOpensNoMore) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tcp", Script("{\"sleep\": 10000}")));
  int32_t stopping = 0;
  int32_t other = 0;
  SetThreadConnectionRun(&stopping);
  auto mine = ConnectTo(peer.port());
  SetThreadConnectionRun(&other);
  auto theirs = ConnectTo(peer.port());
  SetThreadConnectionRun(nullptr);
  auto none = ConnectTo(peer.port());
  EXPECT_EQ(mine->RunStopFlag(), &stopping);
  EXPECT_EQ(none->RunStopFlag(), nullptr);

  stopping = 1;  // as the run's stop sets it before the close
  CloseRunConnections(&stopping);
  EXPECT_TRUE(mine->IsAborted());
  EXPECT_FALSE(theirs->IsAborted());
  EXPECT_FALSE(none->IsAborted());
  // A connection of the stopping run, old or new, connects no more.
  SetThreadConnectionRun(&stopping);
  CConnection fresh(120);
  SetThreadConnectionRun(nullptr);
  for (CConnection *c : {mine.get(), &fresh}) {
    c->SetPeer(Loopback(), peer.port());
    EXPECT_EQ(-platform::kWsaEconnaborted, c->Connect());
    EXPECT_EQ(0, c->IsOpen());
  }
  EXPECT_EQ(1, theirs->SendAll("x", 1, 0));
  for (CConnection *c : {mine.get(), theirs.get(), none.get()}) c->Close();
}

// An in-process listener that accepts and closes, for the connect/close
// loop under concurrent aborts.
class AcceptCloseListener {
 public:
  AcceptCloseListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = platform::MakeSocketAddress(Loopback(), 0);
    bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(fd_, 4096);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        int s = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (s >= 0) close(s);
      }
    });
  }
  ~AcceptCloseListener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(AbortTest, ConnectCloseLoopAgainstRepeatedAborts) {
  AcceptCloseListener listener;
  std::atomic<bool> done{false};
  std::atomic<int> connected{0};
  std::thread aborter([&] {
    for (int i = 0; i < 100000 && !done; ++i) {
      CloseAllConnections();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<std::thread> users;
  for (int t = 0; t < 8; ++t) {
    users.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        CConnection c(5);
        c.SetPeer(Loopback(), listener.port());
        int r = c.Connect();
        if (r == 0) {
          ++connected;
          char b;
          c.SendAll("x", 1, 0);
          c.RecvSome(&b, 1, 0);
        } else {
          EXPECT_TRUE(r == -platform::kWsaEconnaborted || r == -platform::kWsaEconnreset) << r;
        }
        c.Close();
      }
    });
  }
  for (std::thread &u : users) u.join();
  done = true;
  aborter.join();
  EXPECT_GT(connected.load(), 0);
}

}  // namespace
