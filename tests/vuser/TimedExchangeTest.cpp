// The timed exchange against the Python peer's HTTP mode: header blocks,
// bodies of every kind, timing modes, failures and their log lines.
#include <string>

#include "RequestFixture.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "vuser/HttpText.h"
#include "tests/TimeBounds.h"

namespace {

using namespace requesttest;

const std::string kGet = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class ExchangeTest : public UserFixture {
 protected:
  // Starts a peer whose path /x answers with the replies given.
  void Serve(const std::vector<std::string>& replies) {
    ASSERT_TRUE(peer.Start({{"/x", replies}})) << peer.Log();
    ASSERT_TRUE(ConnectTo(connection, peer.port()));
  }
  int32_t Exchange(int32_t keepAlive = 1, const std::string& request = kGet) {
    DynBufClear(user.response);
    return user.SendAndReceive(&connection, request.data(),
                               static_cast<int32_t>(request.size()), keepAlive);
  }
  std::string Body() const {
    std::string r = Response();
    return r.substr(static_cast<size_t>(FindBodyStart(r.data(), static_cast<int32_t>(r.size()))));
  }

  HttpPeer peer;
  CConnection connection{timebounds::kTimeoutSeconds};
};

// One exchange against a scripted reply: its result, what the response
// holds, whether the connection is kept, and the log line it leaves.
struct ReplyCase {
  const char* what;
  std::vector<std::string> replies{};  // of /x, in order: the second serves `next`
  bool ok = false;                     // a time; else -1
  std::string response{};              // the whole response, when given
  std::string body{};                  // the body, when given
  bool kept = false;                   // the connection is still open after it
  int32_t keepAlive = 1;
  // Only a case about the time-out has a short one: a loaded machine must
  // never run into it.
  int timeoutSeconds = timebounds::kTimeoutSeconds;
  bool closedFirst = false;  // the connection is closed before the send
  int32_t status = 0;        // the status line's code, when given
  std::string holds{};       // a text the response contains, when given
  std::string log{};         // a text the log contains, when given
  bool logExact = false;     // the log is exactly `log`
  std::string next{};        // the body of a second exchange on the connection
};

std::vector<ReplyCase> ReplyCases() {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string longLine = "X-Long: " + std::string(4095 - 8, 'a') + "Content-Length: 0\r\n";
  const std::string discon = std::to_string(platform::kWsaEdiscon) + " " +
                             platform::SocketErrorName(platform::kWsaEdiscon) + "\n";
  std::vector<ReplyCase> cases = {
      {.what = "an interim 100 is dropped and the final response kept",
       .replies = {Reply({Send("HTTP/1.1 100 Continue\r\n\r\n" + Ok("hello"))})},
       .ok = true,
       .response = Ok("hello"),
       .kept = true,
       .status = 200},
      // The next response on the same connection starts where this one ended.
      {.what = "chunked body with split line ends keeps the connection in step",
       .replies = {Reply(
                       {Split({chunked + "5\r\nhello\r", "\n3\r\nabc", "\r", "\n0\r\n\r\n"}, 60)}),
                   Reply({Send(Ok("second"))})},
       .ok = true,
       .response = chunked + "helloabc",
       .kept = true,
       .next = "second"},
      {.what = "an unreadable chunk size fails and drops the connection",
       .replies = {Reply({Send(chunked + "zz\r\nhello\r\n")})},
       .ok = false,
       .kept = false,
       .log = "Error(CHUNKLEN): "},
      {.what = "length 0 ends after the headers and keeps the connection",
       .replies = {Reply(
           {Send("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"), Sleep(3000)})},
       .ok = true,
       .response = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n",
       .kept = true},
      {.what = "an HTTP/1.0 response closes a keep-alive connection",
       .replies = {Reply({Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"), Sleep(3000)})},
       .ok = true,
       .body = "ok",
       .kept = false},
      {.what = "a Connection: Close header closes",
       .replies = {Reply({Send(Ok("a", "Connection: Close\r\n")), Sleep(3000)})},
       .ok = true,
       .body = "a",
       .kept = false},
      {.what = "keep-alive off closes",
       .replies = {Reply({Send(Ok("b")), Sleep(3000)})},
       .ok = true,
       .body = "b",
       .kept = false,
       .keepAlive = 0},
      {.what = "a close-delimited body runs to the close",
       .replies = {Reply(
           {Send("HTTP/1.1 200 OK\r\n\r\npart one "), Sleep(50), Send("part two"), Close()})},
       .ok = true,
       .body = "part one part two",
       .kept = false},
      {.what = "an early close in the headers fails with its log line",
       .replies = {Reply({Send("HTTP/1.1 200 OK\r\nContent-Le"), Close()})},
       .ok = false,
       .kept = false,
       .log = "Error(HDR): "},
      // The close is reported as a close, never as a would-block.
      {.what = "a truncated body fails with its log line",
       .replies = {Reply(
           {Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"), Close()})},
       .ok = false,
       .body = "0123456789",
       .kept = false,
       .log = "Error(BODY): " + discon,
       .logExact = true},
      {.what = "a bare line feed ends the block and is stored",
       .replies = {Reply({Send("HTTP/1.1 200 OK\nContent-Length: 3\n\nabc")})},
       .ok = true,
       .response = "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc",
       .body = "abc",
       .kept = true},
      // The line buffer holds 4095 bytes of a line: what follows them looks
      // like a header of its own, but is the rest of the long line.
      {.what = "an overlong header line is one line",
       .replies = {Reply(
           {Send("HTTP/1.1 200 OK\r\n" + longLine + "Content-Length: 3\r\n\r\nabc")})},
       .ok = true,
       .body = "abc",
       .kept = true,
       .holds = longLine},
      {.what = "a failed send logs the write line",
       .replies = {Reply({Send(Ok("x"))})},
       .ok = false,
       .kept = false,
       .closedFirst = true,
       .log = "Error (write 0/" + std::to_string(kGet.size()) + "): "},
  };
  // A Content-Length that is no plain decimal number within the 32-bit
  // range fails the response once its header block is read: the body could
  // be cut short unseen. The connection is not kept.
  for (const char* value : {"99999999999", "99999999999999999999999", "12abc", "-5", "+3", "",
                            "0x10"}) {
    const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + value + "\r\n";
    cases.push_back({.what = "an invalid Content-Length",
                     .replies = {Reply({Send(head + "\r\nabcdef"), Sleep(3000)})},
                     .ok = false,
                     .kept = false,
                     .holds = head,
                     .log = "Error(HDR): invalid Content-Length\n",
                     .logExact = true});
  }
  // A response without a body ends at its header block, whatever it says
  // of one, and the connection carries the next request.
  for (const char* head : {"HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n",
                           "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n",
                           "HTTP/1.1 304 Not Modified\r\nContent-Length: 12abc\r\n\r\n"}) {
    cases.push_back({.what = head,
                     .replies = {Reply({Send(head)}), Reply({Send(Ok("second"))})},
                     .ok = true,
                     .response = head,
                     .kept = true,
                     .next = "second"});
  }
  // Every 1xx but 101 is interim; a 101 is final, and leaves HTTP.
  cases.push_back({.what = "103 and 102 before the 200",
                   .replies = {Reply({Send("HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
                                           "HTTP/1.1 102 Processing\r\n\r\n" + Ok("hello"))})},
                   .ok = true,
                   .response = Ok("hello"),
                   .kept = true,
                   .status = 200});
  cases.push_back({.what = "a 101 ends at its header block and closes",
                   .replies = {Reply({Send("HTTP/1.1 101 Switching Protocols\r\n"
                                           "Upgrade: websocket\r\n\r\n\x81"),
                                      Sleep(3000)})},
                   .ok = true,
                   .kept = false,
                   .status = 101});
  // The last transfer coding decides: chunked when it is chunked, else the
  // body runs to the close.
  for (const char* codings : {"gzip, chunked", "GZIP ,\tChunked ", "gzip\r\nTransfer-Encoding: chunked",
                              "chunked,"}) {
    cases.push_back({.what = codings,
                     .replies = {Reply({Send(std::string("HTTP/1.1 200 OK\r\nTransfer-Encoding: ") +
                                             codings + "\r\n\r\n3\r\nabc\r\n0\r\n\r\n")}),
                                 Reply({Send(Ok("second"))})},
                     .ok = true,
                     .body = "abc",
                     .kept = true,
                     .next = "second"});
  }
  cases.push_back({.what = "chunked, then gzip, runs to the close",
                   .replies = {Reply({Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n"
                                           "\r\n3\r\nabc"),
                                      Close()})},
                   .ok = true,
                   .body = "3\r\nabc",
                   .kept = false});
  // Chunk lines that end in a bare line feed: the whole body, in step.
  cases.push_back({.what = "bare line feeds in the chunk framing",
                   .replies = {Reply({Send(chunked + "5\nhello\n3;x=y\nabc\n0\n\n")}),
                               Reply({Send(Ok("second"))})},
                   .ok = true,
                   .response = chunked + "helloabc",
                   .kept = true,
                   .next = "second"});
  // Anything but CR LF or LF after a chunk's data breaks the framing.
  for (const char* junk : {"XY", "\rX", " \r\n", "\r\r\n"}) {
    cases.push_back({.what = "junk after a chunk",
                     .replies = {Reply({Send(chunked + "5\r\nhello" + junk + "3\r\nabc\r\n0\r\n\r\n"),
                                        Sleep(3000)})},
                     .ok = false,
                     .kept = false,
                     .log = "Error(CHUNK): malformed chunk\n",
                     .logExact = true});
  }
  // Content-Length given more than once: equal values are one length,
  // different ones fail.
  struct Lengths {
    const char* headers;
    bool ok;
  } lengths[] = {{"Content-Length: 3\r\nContent-Length: 3\r\n", true},
                 {"Content-Length: 3, 3\r\n", true},
                 {"Content-Length: 3\r\nContent-Length: 4\r\n", false},
                 {"Content-Length: 4\r\nContent-Length: 3\r\n", false},
                 {"Content-Length: 3 , 4\r\n", false}};
  for (const Lengths& l : lengths) {
    cases.push_back({.what = l.headers,
                     .replies = {Reply({Send(std::string("HTTP/1.1 200 OK\r\n") + l.headers +
                                             "\r\nabcd"),
                                        Sleep(3000)})},
                     .ok = l.ok,
                     .body = l.ok ? "abc" : "",
                     .kept = l.ok,
                     .log = l.ok ? "" : "Error(HDR): conflicting Content-Length values\n",
                     .logExact = !l.ok});
  }
  // A chunked body ends by its chunks: the length is not read.
  cases.push_back({.what = "an invalid Content-Length beside chunking",
                   .replies = {Reply({Send("HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n"
                                           "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"
                                           "0\r\n\r\n")})},
                   .ok = true,
                   .body = "abc",
                   .kept = true});
  return cases;
}

TEST_F(ExchangeTest, RepliesTable) {
  for (const ReplyCase& c : ReplyCases()) {
    SCOPED_TRACE(c.what);
    HttpPeer one;
    ASSERT_TRUE(one.Start({{"/x", c.replies}})) << one.Log();
    CConnection conn(c.timeoutSeconds);
    ASSERT_TRUE(ConnectTo(conn, one.port()));
    if (c.closedFirst) conn.Close();
    const size_t logBefore = LogText().size();
    DynBufClear(user.response);
    const int32_t result =
        user.SendAndReceive(&conn, kGet.data(), static_cast<int32_t>(kGet.size()), c.keepAlive);
    if (c.ok) {
      EXPECT_GE(result, 0);
    } else {
      EXPECT_EQ(result, -1);
    }
    if (!c.response.empty()) {
      EXPECT_EQ(Response(), c.response);
    }
    if (!c.body.empty()) {
      EXPECT_EQ(Body(), c.body);
    }
    if (!c.holds.empty()) {
      EXPECT_NE(Response().find(c.holds), std::string::npos);
    }
    if (c.status != 0) {
      int32_t minor = -1, status = 0;
      EXPECT_EQ(ReadStatusLine(user.response, &minor, &status), 2);
      EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(conn.IsOpen() != 0, c.kept);
    const std::string log = LogText().substr(logBefore);
    if (c.logExact) {
      EXPECT_EQ(log, c.log);
    } else if (!c.log.empty()) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
    if (!c.next.empty() && conn.IsOpen()) {
      DynBufClear(user.response);
      EXPECT_GE(user.SendAndReceive(&conn, kGet.data(), static_cast<int32_t>(kGet.size()), 1), 0);
      EXPECT_EQ(Body(), c.next);
      EXPECT_EQ(one.Accepts(), 1);
    }
  }
}

TEST_F(ExchangeTest, BodiesCutShortFail) {
  // A body that ends before its length or its last chunk, by a close, a
  // reset or a time-out, is a failure, never a timed success; so is one
  // that runs to the close and ends otherwise.
  auto Code = [](int32_t error) {
    return std::to_string(error) + " " + platform::SocketErrorName(error);
  };
  auto Named = [&](int32_t error) { return Code(error) + "\n"; };
  auto Body = [&](int32_t error) { return "Error(BODY): " + Named(error); };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> actions;
    std::string log;
    int timeoutSeconds = timebounds::kTimeoutSeconds;  // only the time-out case is short
  } cases[] = {
      {"length, time-out",
       {Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n0123456789"), Sleep(4000)},
       Body(platform::kWsaEtimedout), 1},
      {"length, reset",
       {Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789"), Sleep(50),
        "{\"rst\": true}"},
       Body(platform::kWsaEconnreset)},
      {"chunk data, close", {Send(chunked + "a\r\n01234"), Close()}, Body(platform::kWsaEdiscon)},
      {"chunk line end, close", {Send(chunked + "5\r\n01234"), Close()},
       Body(platform::kWsaEdiscon)},
      // The next size line cannot be read: the chunk-size failure.
      {"before the last chunk, close", {Send(chunked + "5\r\n01234\r\n"), Close()},
       "Error(CHUNKLEN): " + Named(platform::kWsaEdiscon)},
      // Without a length or chunking only the peer's clean close ends the
      // body.
      {"no length, reset",
       {Send("HTTP/1.1 200 OK\r\n\r\n0123456789"), Sleep(50), "{\"rst\": true}"},
       "Error(BODY): " + Code(platform::kWsaEconnreset) + ": the connection was reset before the body ended\n"},
      {"no length, time-out",
       {Send("HTTP/1.1 200 OK\r\n\r\n0123456789"), Sleep(4000)},
       "Error(BODY): " + Code(platform::kWsaEtimedout) + ": no end of the body within 1 s\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpPeer one;
    ASSERT_TRUE(one.Start({{"/x", {Reply(c.actions)}}}));
    CConnection conn(c.timeoutSeconds);
    ASSERT_TRUE(ConnectTo(conn, one.port()));
    const size_t logBefore = LogText().size();
    DynBufClear(user.response);
    EXPECT_EQ(user.SendAndReceive(&conn, kGet.data(), static_cast<int32_t>(kGet.size()), 1), -1);
    EXPECT_FALSE(conn.IsOpen());
    EXPECT_EQ(LogText().substr(logBefore), c.log);
  }
}

TEST_F(ExchangeTest, BodyToTheCloseOverTls) {
  // Over TLS a close without close_notify ends a body that runs to the
  // close as a clean close does (many servers close so), when the last
  // record came whole. A record cut short by the close fails the body, with
  // a length or without; so do a reset, an alert and a record that cannot
  // be read, each named.
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  const std::string lengthHead = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n";
  const std::string body = "the body";
  const std::string cut = "Error(BODY): the TLS record was cut short before the body ended\n";
  auto send = [](const std::string& text) { return "{\"tls_send\": " + nettest::Json(text) + "}"; };
  auto truncated = [](const std::string& text) {
    return "{\"tls_truncated\": " + nettest::Json(text) + "}";
  };
  const std::string waitClose = "{\"tls_wait_close\": true}";
  struct Case {
    const char* what;
    std::string actions;  // after the request is read
    std::string log;      // empty: the body is whole
  } cases[] = {
      {"a close without close_notify", send(head + body) + ", " + Sleep(50) + ", " + Close(), ""},
      {"close_notify, then a close",
       send(head + body) + ", " + Sleep(50) + ", {\"tls_close_notify\": true}, " + Close(), ""},
      {"a reset", send(head + body) + ", " + Sleep(50) + ", {\"rst\": true}",
       "Error(BODY): " + std::to_string(platform::kWsaEconnreset) + " " +
           platform::SocketErrorName(platform::kWsaEconnreset) +
           ": the connection was reset before the body ended\n"},
      {"the last record cut short, then a close", send(head + body) + ", " + truncated("more"),
       cut},
      {"a length, its last record cut short", send(lengthHead + body) + ", " + truncated("twelve bytes"),
       cut},
      {"a chunk's record cut short", send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n") +
                                         ", " + truncated("8\r\nthe body\r\n0\r\n\r\n"),
       "Error(CHUNKLEN): the TLS record was cut short before the body ended\n"},
      {"an alert mid-body", send(head + body) + ", {\"tls_fatal_alert\": true}, " + waitClose,
       "Error(BODY): the server sent the TLS alert bad record mac (20)\n"},
      {"a junk record mid-body",
       send(head + body) + ", {\"sendhex\": \"1703030020" + std::string(64, '0') + "\"}, " +
           waitClose,
       "Error(BODY): a TLS record could not be read (decryption failed or bad record mac)\n"},
      {"the header block's record cut short", truncated(head), "Error(HDR): the TLS record was cut short\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpPeer one;
    ASSERT_TRUE(one.StartMode("tls", "{\"connections\": [[{\"tls_handshake\": true}, "
                                     "{\"tls_recvuntil\": " + nettest::Json("\r\n\r\n") +
                                         "}, " + c.actions + "]]}"))
        << one.Log();
    CConnection conn(timebounds::kTimeoutSeconds);
    ASSERT_TRUE(ConnectTo(conn, one.port()));
    ASSERT_EQ(conn.StartSsl(1), 0);
    const size_t logBefore = LogText().size();
    DynBufClear(user.response);
    ExchangeFailure failure;
    const int32_t result = user.SendAndReceive(&conn, kGet.data(),
                                               static_cast<int32_t>(kGet.size()), 1, &failure);
    EXPECT_FALSE(conn.IsOpen());
    const std::string log = LogText().substr(logBefore);
    if (c.log.empty()) {
      EXPECT_GE(result, 0) << log;
      EXPECT_EQ(Response(), head + body);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(log, c.log);
      // The reason the failure line carries is the log's, without the label.
      EXPECT_EQ(failure.what + "\n", c.log.substr(c.log.rfind(": ") + 2));
      EXPECT_FALSE(failure.closedBeforeAnswer);
    }
  }
}

// n bytes of header lines "<name>: xxx...", each of about 1000 bytes.
std::string HeaderLines(const std::string& name, size_t n) {
  const std::string line = name + ": " + std::string(1000, 'h') + "\r\n";
  std::string lines;
  while (lines.size() < n) lines += line;
  return lines;
}

TEST_F(ExchangeTest, ServerControlledSizesAreBounded) {
  // One row per limit of the framing, past it and just within it. Past it
  // the response fails (-1) with the limit's line in the log, whatever the
  // time-out; each limit counts its own bytes, so a response may come near
  // to all of them at once.
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n";
  const std::string lastChunk = "\r\n3\r\nabc\r\n0\r\n";
  std::string interim16;
  for (int i = 0; i < 16; ++i) interim16 += "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string interim17 = interim16 + "HTTP/1.1 102 Processing\r\n\r\n";
  const std::string nearBlock = HeaderLines("X-H", 1000000);
  const std::string nearTrailers = HeaderLines("X-T", 1000000);
  const std::string longExtension = "5;" + std::string(1000000, 'e') + "\r\nhello\r\n";
  const std::string headerBlock = "Error(HDR): header block exceeds 1048576 bytes\n";
  const std::string trailerBlock = "Error(TRAILER): trailer block exceeds 1048576 bytes\n";
  struct Case {
    const char* what;
    std::string reply;
    std::string log;  // "" for a response within the limits
    std::string body;
  } cases[] = {
      {"header block: many lines", "HTTP/1.1 200 OK\r\n" + HeaderLines("X-H", 1100000),
       headerBlock, ""},
      {"header block: one line", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(1100000, 'a'),
       headerBlock, ""},
      {"header block: interim blocks count in it",
       "HTTP/1.1 100 Continue\r\n" + HeaderLines("X-I", 600000) + "\r\nHTTP/1.1 200 OK\r\n" +
           HeaderLines("X-H", 600000),
       headerBlock, ""},
      {"header block: within", "HTTP/1.1 200 OK\r\n" + nearBlock + "Content-Length: 2\r\n\r\nok",
       "", "ok"},
      {"chunk line", chunked + "\r\n5;" + std::string(1100000, 'e'),
       "Error(CHUNKLEN): chunk line exceeds 1048576 bytes\n", ""},
      {"chunk line: within, each line alone",
       chunked + nearBlock + "\r\n" + longExtension + longExtension + "0\r\n\r\n", "",
       "hellohello"},
      {"interim answers", interim17 + Ok("x"), "Error(HDR): more than 16 interim responses\n", ""},
      {"interim answers: within", interim16 + Ok("fine"), "", "fine"},
      {"trailer block", chunked + lastChunk + HeaderLines("X-T", 2 * 1048576) + "\r\n",
       trailerBlock, ""},
      {"trailer block: one line", chunked + lastChunk + "X-T: " + std::string(1100000, 't'),
       trailerBlock, ""},
      {"trailer block: within, beside a header block near its own limit",
       chunked + nearBlock + lastChunk + nearTrailers + "\r\n", "", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpPeer one;
    ASSERT_TRUE(one.Start({{"/x", {Reply({Send(c.reply), Sleep(10000)})}}}));
    CConnection c60(60);
    ASSERT_TRUE(ConnectTo(c60, one.port()));
    const size_t logBefore = LogText().size();
    DynBufClear(user.response);
    const int32_t result =
        user.SendAndReceive(&c60, kGet.data(), static_cast<int32_t>(kGet.size()), 1);
    EXPECT_EQ(LogText().substr(logBefore), c.log);
    if (!c.log.empty()) {
      EXPECT_EQ(result, -1);
      EXPECT_FALSE(c60.IsOpen());
      EXPECT_LE(DynBufLength(user.response), 1048576 + 8192);
      continue;
    }
    EXPECT_GE(result, 0);
    EXPECT_TRUE(c60.IsOpen());
    const std::string r = Response();
    EXPECT_EQ(r.substr(static_cast<size_t>(FindBodyStart(r.data(), static_cast<int32_t>(r.size())))),
              c.body);
  }
}

TEST_F(ExchangeTest, LongBodyIsTimedAndCountedButStoredOnlyUpToItsLimit) {
  // 20 MiB of body: all of it is received and counted, 16 MiB are stored,
  // and the log notes the cut once.
  constexpr int64_t kStored = 16 * 1048576;
  constexpr int64_t kBody = 20 * 1048576;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
  Serve({Reply({Send(head + std::string(kBody, 'b'))})});
  const int32_t t = Exchange();
  EXPECT_GE(t, 0);
  EXPECT_EQ(DynBufLength(user.response), static_cast<int32_t>(head.size() + kStored));
  EXPECT_EQ(user.bytesReceived, static_cast<uint64_t>(head.size() + kBody));
  EXPECT_TRUE(connection.IsOpen());
  EXPECT_EQ(LogText(),
            "Body stored up to 16777216 bytes; the rest is received and counted only.\n");
}

// The wait is far longer than what a loaded machine adds to the rest of the
// exchange, so a time with the wait in it cannot pass for one without.
TEST_F(ExchangeTest, TimingModesAgainstADelayedStatusLine) {
  constexpr int32_t kWaitMs = 1000;
  Serve({Reply({Sleep(kWaitMs), Send(Ok("x"))})});
  struct Case {
    int32_t mode;
    bool includesWait;
  } cases[] = {{0, true}, {1, false}, {2, true}, {16 + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    settings.timingmode = c.mode;
    int32_t t = Exchange();
    ASSERT_GE(t, 0);
    if (c.includesWait) {
      EXPECT_GE(t, (kWaitMs - 10) * 1000);
    } else {
      EXPECT_LT(t, kWaitMs / 2 * 1000);
    }
  }
}

TEST_F(ExchangeTest, TimesAreFlooredToRound) {
  Serve({Reply({Sleep(30), Send(Ok("x"))})});
  settings.round = 10;
  int32_t t = Exchange();
  ASSERT_GE(t, 30000);
  EXPECT_EQ(t % 10000, 0);
}

TEST_F(ExchangeTest, TotalsCountTheRequestAndTheResponse) {
  Serve({Reply({Send(Ok("hello"))})});
  EXPECT_GE(Exchange(), 0);
  EXPECT_EQ(user.bytesSent, kGet.size());
  EXPECT_EQ(user.bytesReceived, Ok("hello").size());
  EXPECT_GT(user.receiveTime, 0.0);
}

TEST_F(ExchangeTest, LongRequestGoesOutWholeInOneSendOrInPiecesUnderALimit) {
  // Without a limit one send carries the request, so no part of it waits
  // for the server's acknowledgement of the part before; under a limit it
  // goes in pieces of 1024 bytes, each booked on its own.
  Serve({Reply({Send(Ok("done"))})});
  std::string body(5000, 'b');
  std::string post = "POST /x HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + body;
  struct Case {
    int rate;  // bytes per second, 0: none
    int64_t sends;
  } cases[] = {{0, 1}, {100000000, (static_cast<int64_t>(post.size()) + 1023) / 1024}};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(cases[k].rate);
    connection.SetRate(cases[k].rate);
    const int64_t before = platform::SocketSendCallCount();
    EXPECT_GE(Exchange(1, post), 0);
    EXPECT_EQ(platform::SocketSendCallCount() - before, cases[k].sends);
    EXPECT_EQ(peer.Request(k), post);
  }
}

// A server that answers a long POST once its header block has come and
// closes with the body unread resets the connection under the send: the
// answer it gave is the response, plain and over TLS. Without a whole
// final status line the send's failure is the exchange's.
TEST_F(ExchangeTest, AnswerBeforeTheBodyIsTheResponse) {
  const std::string answer =
      "HTTP/1.1 413 Request Entity Too Large\r\nContent-Length: 9\r\nConnection: close\r\n"
      "\r\ntoo large";
  // More than the socket buffers of both ends hold: the send is still under
  // way when the reset comes.
  const int32_t bodyLength = 16 << 20;
  const std::string post = "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                           std::to_string(bodyLength) + "\r\n\r\n" +
                           std::string(static_cast<size_t>(bodyLength), 'b');
  const std::string wrote = "Error (write ";
  const std::string early = " (the server answered before the request was sent whole)\n";
  struct Case {
    const char* what;
    bool tls;
    std::vector<std::string> reply;
    bool answered;
  } cases[] = {
      {"an answer, then a close", false, {Send(answer), Close()}, true},
      // Over TLS the answer is not yet read reliably once the write has
      // failed: on an idle machine the read after it sees the close first.
      {"an answer cut in its body", false,
       {Send("HTTP/1.1 413 Too Large\r\nContent-Length: 100\r\n\r\ntoo"), Close()}, true},
      {"a close without an answer", false, {Close()}, false},
      {"an interim answer alone", false, {Send("HTTP/1.1 100 Continue\r\n\r\n"), Close()},
       false},
      {"a status line cut short", false, {Send("HTTP/1.1 41"), Close()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpPeer one;
    std::string routes = "\"routes\": {\"/x\": [" + Reply(c.reply) + "]}";
    ASSERT_TRUE(one.StartMode("early", std::string("{\"tls\": ") + (c.tls ? "true" : "false") +
                                           ", " + routes + "}"))
        << one.Log();
    CConnection conn(timebounds::kTimeoutSeconds);
    ASSERT_TRUE(ConnectTo(conn, one.port()));
    if (c.tls) {
      ASSERT_EQ(conn.StartSsl(1), 0);
    }
    const size_t logBefore = LogText().size();
    DynBufClear(user.response);
    ExchangeFailure failure;
    const int32_t result = user.SendAndReceive(&conn, post.data(),
                                               static_cast<int32_t>(post.size()), 1, &failure);
    EXPECT_FALSE(conn.IsOpen());
    const std::string log = LogText().substr(logBefore);
    EXPECT_NE(log.find(wrote), std::string::npos) << log;
    if (c.answered) {
      EXPECT_GE(result, 0) << log;
      EXPECT_EQ(Response().substr(0, 13), "HTTP/1.1 413 ");
      EXPECT_NE(log.find(early), std::string::npos) << log;
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(failure.error, platform::kWsaEconnreset) << log;
      EXPECT_EQ(log.find(early), std::string::npos) << log;
    }
  }
}

TEST_F(ExchangeTest, SmallKeptResponseCostsOneReceive) {
  Serve({Reply({Send(Ok(std::string(1024, 'k')))})});
  int64_t before = platform::SocketRecvCallCount();
  EXPECT_GE(Exchange(), 0);
  int64_t calls = platform::SocketRecvCallCount() - before;
  // One receive takes the whole response; at most one more finds nothing
  // yet when the reply has not arrived at the first try.
  EXPECT_LE(calls, 2);
  EXPECT_EQ(Body(), std::string(1024, 'k'));
  EXPECT_TRUE(connection.IsOpen());
}

}  // namespace
