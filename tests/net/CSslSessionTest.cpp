/*
 * These tests drive the TLS client side of CConnection against openssl s_server and against the
 * scriptable Python peer. They check version negotiation, how each failure is classed in
 * LastSslFailure, and close_notify on an orderly close versus an aborted one. They also cover the
 * end-of-stream result, plaintext left buffered after a line, and the socket BIO and CSslSession
 * with no session behind them. A last group checks the shared client context that SslClientContext
 * hands out. Each peer test describes a single connection with Script, connects with ConnectTo,
 * and then reads the peer's capture files.
 */
#include "net/CSslSession.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "net/CConnection.h"
#include "net/CConnectionRegistry.h"
#include "tests/net/NetPeer.h"
#include "tests/TimeBounds.h"

namespace {

using nettest::Json;
using nettest::Loopback;
using nettest::PythonPeer;

using Clock = std::chrono::steady_clock;

// Wraps one connection's action list as the peer's script, e.g. Script("{\"drain\": true}") gives
// {"connections": [[{"drain": true}]]}.
std::string Script(const std::string &actions) {
  return "{\"connections\": [[" + actions + "]]}";
}

// Uses EXPECT, not ASSERT, because the helper returns a value; a failed connect still hands back
// the connection.
std::unique_ptr<CConnection> ConnectTo(int port, int timeout = timebounds::kTimeoutSeconds) {
  auto connection = std::make_unique<CConnection>(timeout);
  connection->SetPeer(Loopback(), port);
  EXPECT_EQ(0, connection->Connect());
  return connection;
}

// HTTP/1.0 request with an empty header block; s_server -www answers it with a status line.
const std::string kRequest = "GET / HTTP/1.0\r\n\r\n";

class SServerTest : public ::testing::TestWithParam<const char *> {};

TEST_P(SServerTest, StatusLineOverEachVersion) {
  nettest::SServer server;
  ASSERT_TRUE(server.Start({GetParam()})) << server.Log();
  auto c = ConnectTo(server.port());
  ASSERT_EQ(0, c->StartSsl(1));
  ASSERT_NE(nullptr, c->GetSsl());
  // Only the "-tls1_3" parameter expects TLS 1.3; "-tls1_2" expects TLS 1.2.
  int expected = std::string(GetParam()) == "-tls1_3" ? TLS1_3_VERSION : TLS1_2_VERSION;
  EXPECT_EQ(expected, SSL_version(c->GetSsl()->Handle()));
  ASSERT_EQ(static_cast<int>(kRequest.size()),
            c->Send(kRequest.data(), static_cast<int>(kRequest.size())));
  char line[4096];
  ASSERT_GT(c->ReadLine(line, sizeof line), 0);
  EXPECT_EQ("HTTP/1.0 200 ok\r\n", std::string(line));
  c->Close();
  // Close drops the session as well as the socket.
  EXPECT_EQ(nullptr, c->GetSsl());
  EXPECT_EQ(0, c->IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Versions, SServerTest, ::testing::Values("-tls1_2", "-tls1_3"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Builds the test name from the flag without its dash, e.g. "-tls1_2"
                           // gives "tls1_2".
                           return std::string(info.param + 1);  // without the '-'
                         });

TEST(StartSslTest, ProtocolsWithoutAMethodSendNothingAndClose) {
  // Neither protocol 0 nor 2 has a client context (see SslLibraryTest), so StartSsl fails before
  // any handshake byte is written.
  for (int protocol : {0, 2}) {
    PythonPeer peer;
    ASSERT_TRUE(peer.Start("tcp", Script("{\"drain\": true}")));
    auto c = ConnectTo(peer.port());
    EXPECT_EQ(-1, c->StartSsl(protocol));
    EXPECT_EQ(kSslNoMethod, c->LastSslFailure().kind);
    EXPECT_EQ("sslver " + std::to_string(protocol) + " names no protocol on offer",
              c->LastSslFailure().text);
    EXPECT_EQ(nullptr, c->GetSsl());
    EXPECT_EQ(0, c->IsOpen());
    EXPECT_EQ(platform::kInvalidSocket, c->GetSocket());
    nettest::PeerCapture capture = peer.Capture(0);
    ASSERT_TRUE(capture.found);
    // The peer drains and captures whatever arrives; an empty capture shows that nothing was
    // written before the close.
    EXPECT_EQ("", capture.received) << protocol;
  }
}

TEST(StartSslTest, CloseOrStallDuringTheHandshakeFails) {
  PythonPeer closer;
  ASSERT_TRUE(closer.Start("tls", Script("{\"tls_handshake_close\": true}")));
  auto c = ConnectTo(closer.port());
  EXPECT_EQ(-1, c->StartSsl(1));
  EXPECT_EQ(0, c->IsOpen());
  // The close is the transport's: its socket error names it.
  EXPECT_EQ(kSslNoFailure, c->LastSslFailure().kind);
  // This is a transport failure, not a TLS one: the failure kind stays kSslNoFailure and the
  // socket error carries the reason.
  EXPECT_EQ(platform::kWsaEdiscon, platform::GetLastSocketError());

  PythonPeer staller;
  ASSERT_TRUE(staller.Start("tls", Script("{\"tls_handshake_stall\": true}")));
  // A one-second time-out, so the stalled handshake ends quickly.
  auto s = ConnectTo(staller.port(), 1);
  auto start = Clock::now();
  EXPECT_EQ(-1, s->StartSsl(1));
  // The 1 s time-out, exactly from below; a loaded machine may add to it.
  const int64_t ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(ms, 1000);
  // The lower bound shows that the wait ran its whole time-out; kSlackMs allows for a loaded
  // machine.
  EXPECT_LE(ms, 1000 + timebounds::kSlackMs);
  EXPECT_EQ(platform::kWsaEtimedout, platform::GetLastSocketError());
  EXPECT_EQ(0, s->IsOpen());
  // The failure must leave nothing on OpenSSL's error queue for later calls to find.
  EXPECT_EQ(0u, ERR_peek_error());
}

TEST(StartSslTest, RefusedHandshakesAreNamed) {
  // The server answers the ClientHello with a fatal alert, or with bytes
  // that are no TLS record: the handshake fails and says why.
  struct Case {
    const char *what;
    std::string actions;
    SslFailureKind kind;
    std::string text;
  } cases[] = {
      {"an alert", "{\"tls_handshake_alert\": 40}", kSslAlert,
       "the server sent the TLS alert handshake failure (40)"},
      {"an HTTP answer", "{\"send\": " + Json("HTTP/1.1 400 Bad Request\r\n\r\n") +
                             "}, {\"drain\": true}",
       kSslRefused, "the TLS handshake failed (wrong version number)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PythonPeer peer;
    ASSERT_TRUE(peer.Start("tls", Script(c.actions)));
    auto conn = ConnectTo(peer.port());
    EXPECT_EQ(-1, conn->StartSsl(1));
    EXPECT_EQ(0, conn->IsOpen());
    EXPECT_EQ(c.kind, conn->LastSslFailure().kind);
    EXPECT_EQ(c.text, conn->LastSslFailure().text);
    EXPECT_EQ(0u, ERR_peek_error());
  }
}

TEST(ShutdownTest, CloseAndSetPeerSendCloseNotify) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tls", Script("{\"tls_handshake\": true}, {\"tls_wait_close\": true}")));
  auto closed = ConnectTo(peer.port());
  ASSERT_EQ(0, closed->StartSsl(1));
  closed->Close();
  EXPECT_TRUE(peer.Capture(0).HasEvent("close_notify")) << peer.Log();

  auto moved = ConnectTo(peer.port());
  ASSERT_EQ(0, moved->StartSsl(1));
  // Pointing the connection at another peer ends the session just as Close does; the second
  // connection's capture must show a close_notify.
  moved->SetPeer(Loopback(), 1);
  EXPECT_EQ(nullptr, moved->GetSsl());
  EXPECT_TRUE(peer.Capture(1).HasEvent("close_notify"));
}

TEST(ShutdownTest, AbortedConnectionClosesWithoutCloseNotify) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tls", Script("{\"tls_handshake\": true}, {\"tls_wait_close\": true}")));
  auto c = ConnectTo(peer.port());
  ASSERT_EQ(0, c->StartSsl(1));
  // CloseAllConnections runs on another thread and aborts the connection. The peer then sees only
  // EOF, with no close_notify before it.
  std::thread([] { CloseAllConnections(); }).join();
  EXPECT_EQ(0, c->IsOpen());
  // Close after the abort must not send a close_notify either.
  c->Close();
  nettest::PeerCapture capture = peer.Capture(0);
  std::string events;
  for (const std::string &e : capture.events) events += e + "; ";
  EXPECT_FALSE(capture.HasEvent("close_notify")) << events;
  EXPECT_TRUE(capture.HasEvent("eof")) << events;
  // Later connections are not affected.
  auto next = ConnectTo(peer.port());
  ASSERT_EQ(0, next->StartSsl(1));
  next->Close();
  EXPECT_TRUE(peer.Capture(1).HasEvent("close_notify"));
}

TEST(ReadTest, UnexpectedEofEndsTheBodyWithZero) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tls", Script("{\"tls_handshake\": true}, {\"tls_recvuntil\": " +
                                       Json("\r\n\r\n") + "}, {\"tls_send\": " +
                                       Json("HTTP/1.0 200 ok\r\n\r\nbody") +
                                       "}, {\"sleep\": 200}, {\"close\": true}")));
  auto c = ConnectTo(peer.port());
  ASSERT_EQ(0, c->StartSsl(1));
  ASSERT_EQ(static_cast<int>(kRequest.size()),
            c->Send(kRequest.data(), static_cast<int>(kRequest.size())));
  // Clears the queue so the check at the end sees only errors raised by these reads.
  ERR_clear_error();
  char line[4096];
  // 17 is the length of "HTTP/1.0 200 ok\r\n"; the 2 that follows is the blank "\r\n" ending the
  // headers.
  ASSERT_EQ(17, c->ReadLine(line, sizeof line));
  ASSERT_EQ(2, c->ReadLine(line, sizeof line));
  char body[4096];
  ASSERT_EQ(4, c->Recv(body, sizeof body));
  EXPECT_EQ("body", std::string(body, 4));
  // The peer closes without a close_notify. This read still returns 0, the stream's end, and not
  // -1; the context sets SSL_OP_IGNORE_UNEXPECTED_EOF.
  EXPECT_EQ(0, c->Recv(body, sizeof body));
  EXPECT_EQ(0u, ERR_peek_error());
  EXPECT_EQ(0, c->IsOpen());
  c->Close();
}

// A record of application data whose bytes no key decrypts.
const std::string kJunkRecord = "1703030020" + std::string(64, '0');

TEST(ReadTest, TlsFailuresAfterTheHandshakeAreNamed) {
  // After a whole record, the server cuts its next record short and closes,
  // sends a fatal alert, or a record that cannot be read: each fails the
  // read (never the 0 of the stream's end) and says what happened.
  struct Case {
    const char *what;
    std::string actions;  // after the first record
    SslFailureKind kind;
    std::string text;
  } cases[] = {
      {"a record cut short, then a close", "{\"tls_truncated\": " + Json("the rest") + "}",
       kSslRecordCut, "the TLS record was cut short"},
      {"a fatal alert", "{\"tls_fatal_alert\": true}, {\"tls_wait_close\": true}", kSslAlert,
       "the server sent the TLS alert bad record mac (20)"},
      {"a junk record", "{\"sendhex\": \"" + kJunkRecord + "\"}, {\"tls_wait_close\": true}",
       kSslRefused, "a TLS record could not be read (decryption failed or bad record mac)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PythonPeer peer;
    ASSERT_TRUE(peer.Start("tls", Script("{\"tls_handshake\": true}, {\"tls_send\": " +
                                         Json("whole") + "}, " + c.actions)));
    auto conn = ConnectTo(peer.port());
    ASSERT_EQ(0, conn->StartSsl(1));
    char body[4096];
    // 5 is the length of "whole", the complete first record.
    ASSERT_EQ(5, conn->Recv(body, sizeof body));
    EXPECT_EQ(kSslNoFailure, conn->LastSslFailure().kind);
    // The broken second record gives -1, which the caller can tell apart from the 0 of a clean
    // end.
    EXPECT_EQ(-1, conn->Recv(body, sizeof body));
    EXPECT_EQ(c.kind, conn->LastSslFailure().kind);
    EXPECT_EQ(c.text, conn->LastSslFailure().text);
    EXPECT_EQ(0, conn->IsOpen());
    EXPECT_EQ(0u, ERR_peek_error());
    conn->Close();
  }
}

TEST(ReadTest, PlaintextPastAResponseStaysForTheNext) {
  PythonPeer peer;
  ASSERT_TRUE(peer.Start("tls", Script("{\"tls_handshake\": true}, {\"tls_send\": " +
                                       Json("one\r\ntwo\r\n") + "}, {\"tls_wait_close\": true}")));
  auto c = ConnectTo(peer.port());
  ASSERT_EQ(0, c->StartSsl(1));
  char line[64];
  ASSERT_EQ(5, c->ReadLine(line, sizeof line));
  EXPECT_EQ("one\r\n", std::string(line));
  // 5 is the length of "two\r\n": the rest of the record stays in the connection's buffer after
  // the first line.
  EXPECT_EQ(5, c->BufferedBytes());
  ASSERT_EQ(5, c->ReadLine(line, sizeof line));
  EXPECT_EQ("two\r\n", std::string(line));
  c->Close();
}

// Works on a socket BIO with no session attached: the close flag round-trips through SET_CLOSE and
// GET_CLOSE, FLUSH and DUP report success, GET_FD reports no descriptor, and PENDING reports zero.
TEST(SocketBioTest, CtrlTable) {
  BIO *bio = NewSocketBio();
  ASSERT_NE(nullptr, bio);
  EXPECT_EQ(1, SocketBioCtrl(bio, BIO_CTRL_SET_CLOSE, 1, nullptr));
  EXPECT_EQ(1, SocketBioCtrl(bio, BIO_CTRL_GET_CLOSE, 0, nullptr));
  EXPECT_EQ(1, SocketBioCtrl(bio, BIO_CTRL_SET_CLOSE, 0, nullptr));
  EXPECT_EQ(0, SocketBioCtrl(bio, BIO_CTRL_GET_CLOSE, 0, nullptr));
  EXPECT_EQ(1, SocketBioCtrl(bio, BIO_CTRL_FLUSH, 0, nullptr));
  EXPECT_EQ(1, SocketBioCtrl(bio, BIO_CTRL_DUP, 0, nullptr));
  EXPECT_EQ(-1, SocketBioCtrl(bio, BIO_C_GET_FD, 0, nullptr));
  EXPECT_EQ(0, SocketBioCtrl(bio, BIO_CTRL_EOF, 0, nullptr));  // no session: not at EOF
  EXPECT_EQ(0, SocketBioCtrl(bio, BIO_CTRL_PENDING, 0, nullptr));
  char b[4];
  // A null buffer reads 0 bytes; a real buffer gives -1 because no session stands behind the BIO,
  // and no retry flag is set.
  EXPECT_EQ(0, SocketBioRead(bio, nullptr, 4));
  EXPECT_EQ(-1, SocketBioRead(bio, b, 4));  // no session behind it
  EXPECT_FALSE(BIO_should_retry(bio));
  BIO_free(bio);
}

// Retry results of the transport set the library's retry flags.
int RetryTransport(void *, char *, int) { return -2; }

TEST(SocketBioTest, RetryResultSetsRetryFlags) {
  // A session with no SSL object whose two transport callbacks return -2, the retry result.
  CSslSession session(nullptr, RetryTransport, RetryTransport);
  BIO *bio = NewSocketBio();
  BIO_set_data(bio, &session);
  char b[4];
  // The -2 comes back unchanged, and the BIO is flagged to retry the read; the write below gets
  // the same treatment.
  EXPECT_EQ(-2, SocketBioRead(bio, b, 4));
  EXPECT_TRUE(BIO_should_read(bio));
  EXPECT_TRUE(BIO_should_retry(bio));
  EXPECT_EQ(-2, SocketBioWrite(bio, b, 4));
  EXPECT_TRUE(BIO_should_write(bio));
  EXPECT_TRUE(BIO_should_retry(bio));
  // Detaches the stack-held session before the BIO is freed.
  BIO_set_data(bio, nullptr);
  BIO_free(bio);
}

TEST(SslSessionTest, WithoutSessionOrCallbacks) {
  // With a null session and null callbacks, every read and write gives -1, and Shutdown and Free
  // can still be called.
  CSslSession session(nullptr, nullptr, nullptr);
  char b[4];
  EXPECT_EQ(-1, session.Read(b, 4));
  EXPECT_EQ(-1, session.Write(b, 4));
  EXPECT_EQ(-1, session.TransportRead(b, 4));
  EXPECT_EQ(-1, session.TransportWrite(b, 4));
  session.Shutdown();
  session.Free();
  // Creating a session with null arguments yields null and leaves no OpenSSL error queued.
  EXPECT_EQ(nullptr, CreateSslSession(1, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, ERR_peek_error());
}

}  // namespace

namespace {

TEST(SslLibraryTest, OneSharedContextForTheVersionFlexibleMethod) {
  EXPECT_TRUE(SslLibraryStarted());
  EXPECT_EQ(nullptr, SslClientContext(0));  // no SSLv2 any more
  EXPECT_EQ(nullptr, SslClientContext(2));
  // Protocol 1 is the version-flexible method: the same context comes back on every call.
  SSL_CTX *context = SslClientContext(1);
  ASSERT_NE(nullptr, context);
  EXPECT_EQ(context, SslClientContext(1));
  // The context requires at least TLS 1.2, keeps no session cache, refuses tickets, treats an
  // unexpected EOF as the stream's end, and does not verify the peer.
  EXPECT_EQ(TLS1_2_VERSION, SSL_CTX_get_min_proto_version(context));
  EXPECT_EQ(SSL_SESS_CACHE_OFF, SSL_CTX_get_session_cache_mode(context));
  uint64_t options = SSL_CTX_get_options(context);
  EXPECT_NE(0u, options & SSL_OP_NO_TICKET);
  EXPECT_NE(0u, options & SSL_OP_IGNORE_UNEXPECTED_EOF);
  EXPECT_EQ(SSL_VERIFY_NONE, SSL_CTX_get_verify_mode(context));
}

}  // namespace
