/*
 * Tests a Winsock-style socket layer built on POSIX calls: counted start-up and clean-up, raising
 * the descriptor limit, a per-thread last error, mapping errno to error numbers, and parsing and
 * resolving addresses. A fixture makes a connected loopback pair, with the client made by the
 * platform calls and the server by plain POSIX, to exercise waiting, receiving, sending, shutdown,
 * time-outs and blocking mode. Where a call must be woken from another thread, the timebounds
 * helpers hold off the wake-up until the caller sleeps in the kernel, then check that the call
 * ended within kSlackMs of it.
 */
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/TimeBounds.h"

namespace {

// Every start-up adds one to the count and every clean-up takes one off. Other tests may leave the
// count above zero, so a clean-up with nothing started is only tried when the count begins at
// zero.
TEST(SocketsStartupTest, CountedStartupAndCleanup) {
  int32_t base = platform::SocketStartupCount();
  EXPECT_EQ(0, platform::StartupSockets());
  EXPECT_EQ(0, platform::StartupSockets());
  EXPECT_EQ(base + 2, platform::SocketStartupCount());
  EXPECT_EQ(0, platform::CleanupSockets());
  EXPECT_EQ(0, platform::CleanupSockets());
  EXPECT_EQ(base, platform::SocketStartupCount());
  if (base == 0) {
    // The error is cleared first, so the check below sees the value set by the failed clean-up.
    platform::SetLastSocketError(0);
    EXPECT_EQ(-1, platform::CleanupSockets());
    EXPECT_EQ(platform::kWsaNotInitialised, platform::GetLastSocketError());
  }
}

TEST(SocketsStartupTest, StartupRaisesTheDescriptorLimit) {
  rlimit before{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
  rlimit lowered = before;
  // The soft limit is lowered to 256 when the hard limit allows it, so that a raise becomes
  // visible.
  if (lowered.rlim_max > 256) lowered.rlim_cur = 256;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &lowered));
  // Only the first start-up raises it.
  while (platform::SocketStartupCount() > 0) platform::CleanupSockets();
  ASSERT_EQ(0, platform::StartupSockets());
  rlimit after{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &after));
  // The first start-up raises the soft limit all the way to the hard limit.
  EXPECT_EQ(after.rlim_max, after.rlim_cur);
  EXPECT_EQ(0, platform::CleanupSockets());
}

TEST(SocketsErrorTest, LastErrorIsPerThread) {
  // A new thread starts at 0, and the value it sets never reaches this thread.
  platform::SetLastSocketError(10060);
  int32_t seen = -1;
  std::thread([&] {
    seen = platform::GetLastSocketError();
    platform::SetLastSocketError(10054);
  }).join();
  EXPECT_EQ(0, seen);
  EXPECT_EQ(10060, platform::GetLastSocketError());
}

// Some errno values share one number, such as EPIPE with ECONNRESET and EINPROGRESS with EAGAIN;
// anything unmatched, such as ENOENT or EIO, becomes 10022.
TEST(SocketsErrorTest, ErrnoMapping) {
  struct Case {
    int error;
    int32_t wsa;
  } cases[] = {
      {0, 0},
      {ECONNREFUSED, 10061},
      {ETIMEDOUT, 10060},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {EAGAIN, 10035},
      {EINPROGRESS, 10035},
      {ECONNABORTED, 10053},
      {ENOTSOCK, 10038},
      {EHOSTUNREACH, 10065},
      {ENETUNREACH, 10051},
      {EADDRINUSE, 10048},
      {EMFILE, 10024},
      {EINTR, 10004},
      {ENOENT, 10022},  // no namesake
      {EIO, 10022},
  };
  for (const Case &c : cases) EXPECT_EQ(c.wsa, platform::MapErrno(c.error)) << c.error;
}

TEST(SocketsAddressTest, InetAddr) {
  EXPECT_EQ(htonl(INADDR_LOOPBACK), platform::InetAddr("127.0.0.1"));
  EXPECT_EQ(platform::kInaddrNone, platform::InetAddr("255.255.255.255"));
  EXPECT_EQ(platform::kInaddrNone, platform::InetAddr("not.an.address"));
  EXPECT_EQ(platform::kInaddrNone, platform::InetAddr(""));
  EXPECT_EQ(platform::kInaddrNone, platform::InetAddr(nullptr));
  EXPECT_EQ(0u, platform::InetAddr("0.0.0.0"));
}

// Unlike InetAddr, a failed lookup gives 0; localhost only needs to give some 127.x.x.x address,
// so only the top byte is checked.
TEST(SocketsAddressTest, ResolveHostName) {
  EXPECT_EQ(127u, ntohl(platform::ResolveHostName("localhost")) >> 24);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), platform::ResolveHostName("127.0.0.1"));
  EXPECT_EQ(0u, platform::ResolveHostName(""));
  EXPECT_EQ(0u, platform::ResolveHostName(nullptr));
}

// A connected loopback pair made with the platform calls.
class SocketPairTest : public ::testing::Test {
 protected:
  // Binding to port 0 lets the kernel choose a port, which getsockname then writes back into a for
  // the connect.
  void SetUp() override {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = platform::MakeSocketAddress(htonl(INADDR_LOOPBACK), 0);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a));
    ASSERT_EQ(0, listen(listener, 4));
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
    client = platform::CreateTcpSocket();
    ASSERT_NE(platform::kInvalidSocket, client);
    // The platform socket is made non-blocking and close-on-exec.
    EXPECT_NE(0, fcntl(client, F_GETFL) & O_NONBLOCK);
    EXPECT_NE(0, fcntl(client, F_GETFD) & FD_CLOEXEC);
    // A non-blocking connect may return before it completes; it is then reported as would-block,
    // and it is done once the socket is writable with no pending error.
    int r = platform::ConnectSocket(client, a);
    if (r != 0) {
      EXPECT_EQ(platform::kWsaEwouldblock, platform::GetLastSocketError());
      EXPECT_GT(platform::WaitSocket(client, platform::kWaitWrite, 5000), 0);
      EXPECT_EQ(0, platform::GetSocketPendingError(client));
    }
    server = accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
  }
  // A test that closes the server sets it to -1, so it is not closed twice here.
  void TearDown() override {
    if (client >= 0) platform::CloseSocketHandle(client);
    if (server >= 0) close(server);
    close(listener);
  }
  int listener = -1;
  platform::Socket client = platform::kInvalidSocket;
  int server = -1;
};

TEST_F(SocketPairTest, WaitTimesOutAndSeesData) {
  EXPECT_EQ(0, platform::WaitSocket(client, platform::kWaitRead, 50));
  // A negative time-out is clamped instead of waiting forever, so with no data the wait returns 0.
  EXPECT_EQ(0, platform::WaitSocket(client, platform::kWaitRead, -5));  // clamped, no endless poll
  ASSERT_EQ(3, write(server, "abc", 3));
  EXPECT_EQ(platform::kWaitRead, platform::WaitSocket(client, platform::kWaitRead, 5000));
  // Every RecvSocket call is counted, including the one that fails, which gives 2.
  int64_t before = platform::SocketRecvCallCount();
  char b[8];
  EXPECT_EQ(3, platform::RecvSocket(client, b, sizeof b, 0));
  EXPECT_EQ(-1, platform::RecvSocket(client, b, sizeof b, 0));
  EXPECT_EQ(platform::kWsaEwouldblock, platform::GetLastSocketError());
  EXPECT_EQ(2, platform::SocketRecvCallCount() - before);
}

TEST_F(SocketPairTest, SendToAClosedPeerRaisesNoSignal) {
  // Linger on with a time of zero makes close send a reset instead of a normal close.
  linger hard{1, 0};
  setsockopt(server, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  close(server);
  server = -1;
  // The reset has arrived once the socket reads as ready.
  ASSERT_GT(platform::WaitSocket(client, platform::kWaitRead, timebounds::kEventMs), 0);
  char block[4096] = {};
  int result = 0;
  // A send may still succeed before the reset takes effect, so up to four are tried. The test only
  // gets to its checks if the failing send raises no SIGPIPE, since by default that signal would
  // end the process.
  for (int i = 0; i < 4 && result >= 0; ++i) result = platform::SendSocket(client, block, 4096, 0);
  EXPECT_EQ(-1, result);
  EXPECT_EQ(platform::kWsaEconnreset, platform::GetLastSocketError());
}

// A shutdown from another thread ends a wait on the socket, and the following receive reads 0, as
// for a close.
TEST_F(SocketPairTest, ShutdownWakesAWaitingReader) {
  const pid_t waiter = timebounds::CurrentThreadId();
  std::atomic<bool> entered{false};
  std::atomic<int64_t> shutAt{0};
  std::thread closer([&] {
    EXPECT_TRUE(timebounds::WaitUntilBlocked(waiter, entered));
    shutAt = timebounds::NowMs();
    platform::ShutdownSocket(client, platform::kShutdownBoth);
  });
  // The flag is set just before the blocking call, so that WaitUntilBlocked knows the caller is
  // about to sleep.
  entered = true;
  EXPECT_GT(platform::WaitSocket(client, platform::kWaitRead, timebounds::kTimeoutSeconds * 1000), 0);
  const int64_t endedAt = timebounds::NowMs();
  closer.join();
  EXPECT_LE(endedAt - shutAt.load(), timebounds::kSlackMs);
  char b[4];
  EXPECT_EQ(0, platform::RecvSocket(client, b, sizeof b, 0));
}

TEST_F(SocketPairTest, TimeoutsAreSet) {
  // 600000 ms is 600 s.
  EXPECT_EQ(0, platform::SetSocketTimeouts(client, 600000));
  timeval tv{};
  socklen_t len = sizeof tv;
  getsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &tv, &len);
  EXPECT_EQ(600, tv.tv_sec);
  // The send time-out alone: the receive time-out keeps its value.
  EXPECT_EQ(0, platform::SetSendTimeout(client, 1500));
  getsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &tv, &len);
  EXPECT_EQ(1, tv.tv_sec);
  EXPECT_EQ(500000, tv.tv_usec);
  getsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, &len);
  EXPECT_EQ(600, tv.tv_sec);
}

// Whole milliseconds elapsed on the steady clock since start.
int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now() - start)
      .count();
}

TEST_F(SocketPairTest, BlockingReceiveWaitsInOneCall) {
  ASSERT_EQ(0, platform::SetSocketBlocking(client, true));
  EXPECT_EQ(0, fcntl(client, F_GETFL) & O_NONBLOCK);
  ASSERT_EQ(0, platform::SetSocketTimeouts(client, 300));
  char b[8];
  // Nothing comes: the one call ends by the time-out, as a would-block. The
  // kernel counts in ticks, so it may end a little before 300 ms.
  int64_t before = platform::SocketRecvCallCount();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, platform::RecvSocket(client, b, sizeof b, 0));
  EXPECT_EQ(platform::kWsaEwouldblock, platform::GetLastSocketError());
  EXPECT_GE(MsSince(start), 250);
  EXPECT_LE(MsSince(start), 300 + timebounds::kSlackMs);
  // Bytes sent during the wait end it, within the same call; the time-out is
  // long now, so that only the bytes can end it.
  ASSERT_EQ(0, platform::SetSocketTimeouts(client, timebounds::kTimeoutSeconds * 1000));
  const pid_t reader = timebounds::CurrentThreadId();
  std::atomic<bool> entered{false};
  std::thread writer([&] {
    EXPECT_TRUE(timebounds::WaitUntilBlocked(reader, entered));
    EXPECT_EQ(3, write(server, "abc", 3));
  });
  entered = true;
  EXPECT_EQ(3, platform::RecvSocket(client, b, sizeof b, 0));
  writer.join();
  // One call that timed out and one call ended by the data make 2, so RecvSocket loops internally
  // in neither case.
  EXPECT_EQ(2, platform::SocketRecvCallCount() - before);
  // And back: a non-blocking socket answers at once.
  ASSERT_EQ(0, platform::SetSocketBlocking(client, false));
  EXPECT_NE(0, fcntl(client, F_GETFL) & O_NONBLOCK);
  // After switching back to non-blocking, the empty socket fails at once with would-block.
  EXPECT_EQ(-1, platform::RecvSocket(client, b, sizeof b, 0));
  EXPECT_EQ(platform::kWsaEwouldblock, platform::GetLastSocketError());
}

// A shutdown from another thread ends a blocked receive or a blocked send at
// once, long before the socket's time-out. The shutdown comes only once the
// call sleeps in the kernel, and everything else is made before.
class BlockedCallTest : public SocketPairTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BlockedCallTest, ShutdownWakesIt) {
  // true tests a blocked receive, false a blocked send.
  const bool receive = GetParam();
  ASSERT_EQ(0, platform::SetSocketBlocking(client, true));
  ASSERT_EQ(0, platform::SetSocketTimeouts(client, timebounds::kTimeoutSeconds * 1000));
  // The peer never reads: a send this long fills the buffers and blocks.
  std::string big(64 << 20, 'x');
  // 64 MiB fits in an int.
  const int length = static_cast<int>(big.size());
  const pid_t caller = timebounds::CurrentThreadId();
  std::atomic<bool> entered{false};
  std::atomic<bool> sawItBlocked{false};
  std::atomic<int64_t> shutAt{0};
  std::thread closer([&] {
    sawItBlocked = timebounds::WaitUntilBlocked(caller, entered);
    shutAt = timebounds::NowMs();
    platform::ShutdownSocket(client, platform::kShutdownBoth);
  });
  entered = true;
  // The receive reads at most 16 bytes into the big buffer; the send offers all of it.
  const int result = receive ? platform::RecvSocket(client, big.data(), 16, 0)
                             : platform::SendSocket(client, big.data(), length, 0);
  const int64_t endedAt = timebounds::NowMs();
  closer.join();
  EXPECT_TRUE(sawItBlocked.load());
  EXPECT_LE(endedAt - shutAt.load(), timebounds::kSlackMs);
  if (receive) {
    EXPECT_EQ(0, result);  // reads as a close
  } else {
    // The blocked send returns either the bytes taken before the shutdown or -1, and after the
    // shutdown a further send fails as a reset.
    EXPECT_LT(result, length);  // the bytes taken before, or -1
    EXPECT_EQ(-1, platform::SendSocket(client, big.data(), 16, 0));
    EXPECT_EQ(platform::kWsaEconnreset, platform::GetLastSocketError());
  }
}

// The name generator gives the two cases readable names, Receive and Send.
INSTANTIATE_TEST_SUITE_P(ReceiveAndSend, BlockedCallTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Receive" : "Send");
                         });

}  // namespace
