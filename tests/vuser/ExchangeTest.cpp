// The timed exchange against the Python peer's HTTP mode: header blocks,
// bodies of every kind, timing modes, failures and their log lines.
#include <string>

#include "RequestFixture.h"
#include "platform/SocketErrors.h"
#include "platform/Sockets.h"
#include "vuser/HttpText.h"

namespace {

using namespace requesttest;

// The request is 36 bytes: 17 for the request line, 17 for the Host line and 2 for the empty line.
// Tests check bytesSent against its size, and the write failure's log line uses it.
const std::string kGet = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

class ExchangeTest : public UserFixture {
 protected:
  // Starts a peer whose path /x answers with the replies given.
  void Serve(const std::vector<std::string>& replies) {
    // A failed start reports the peer's own log. A failed connect ends Serve early, and the ASSERT
    // in the test body then fails on its fatal failure.
    ASSERT_TRUE(peer.Start({{"/x", replies}})) << peer.Log();
    ASSERT_TRUE(ConnectTo(connection, peer.port()));
  }
  // Clears the response first, so Response() and Body() show this exchange only. The result is -1
  // on failure, otherwise a page time in microseconds.
  int32_t Exchange(int32_t keepAlive = 1, const std::string& request = kGet) {
    DynBufClear(user.response);
    return user.SendAndReceive(&connection, request.data(),
                               static_cast<int32_t>(request.size()), keepAlive);
  }
  // The part of the response after the empty line that ends the header block.
  std::string Body() const {
    std::string r = Response();
    return r.substr(static_cast<size_t>(FindBodyStart(r.data(), static_cast<int32_t>(r.size()))));
  }

  HttpPeer peer;
  // The number is the connection's wait. Tests that must run into a time-out build their own
  // connection with 1 instead.
  CConnection connection{5};
};

TEST_F(ExchangeTest, InterimContinueIsDroppedAndTheFinalResponseKept) {
  Serve({Reply({Send("HTTP/1.1 100 Continue\r\n\r\n" + Ok("hello"))})});
  EXPECT_GE(Exchange(), 0);
  EXPECT_EQ(Response(), Ok("hello"));
  int32_t minor = -1, status = 0;
  // A return of 2 means both the HTTP minor version and the status were read.
  EXPECT_EQ(ReadStatusLine(user.response, &minor, &status), 2);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(connection.IsOpen());
}

// The chunk lines' CR and LF arrive in separate sends, 60 apart. The stored response holds the
// chunk data without its framing ("helloabc"), and no bytes of the chunked body may be left
// unread.
TEST_F(ExchangeTest, ChunkedBodyWithSplitLineEndsKeepsTheConnectionInStep) {
  const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  Serve({Reply({Split({head + "5\r\nhello\r", "\n3\r\nabc", "\r", "\n0\r\n\r\n"}, 60)}),
         Reply({Send(Ok("second"))})});
  EXPECT_GE(Exchange(), 0);
  EXPECT_EQ(Response(), head + "helloabc");
  ASSERT_TRUE(connection.IsOpen());
  // The next response on the same connection starts where this one ended.
  EXPECT_GE(Exchange(), 0);
  EXPECT_EQ(Body(), "second");
  // One accept shows that the second exchange reused the same connection.
  EXPECT_EQ(peer.Accepts(), 1);
}

TEST_F(ExchangeTest, UnreadableChunkSizeFailsAndDropsTheConnection) {
  // "zz" is not a hex chunk size.
  Serve({Reply({Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n")})});
  EXPECT_EQ(Exchange(), -1);
  EXPECT_FALSE(connection.IsOpen());
  EXPECT_NE(LogText().find("Error(CHUNKLEN): "), std::string::npos) << LogText();
}

TEST_F(ExchangeTest, ZeroLengthEndsAfterTheHeadersAndKeepsTheConnection) {
  // The peer stays silent for 3000 after the headers. The exchange must finish on the zero length
  // instead of waiting for more, and the connection stays open.
  Serve({Reply({Send("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n"), Sleep(3000)})});
  EXPECT_GE(Exchange(), 0);
  EXPECT_EQ(Response(), "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n");
  EXPECT_TRUE(connection.IsOpen());
}

TEST_F(ExchangeTest, Http10ResponseClosesAKeepAliveConnection) {
  // The peer keeps its side open, so a closed connection afterwards is the client's own choice for
  // an HTTP/1.0 reply, even with keepAlive 1.
  Serve({Reply({Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"), Sleep(3000)})});
  EXPECT_GE(Exchange(1), 0);
  EXPECT_EQ(Body(), "ok");
  EXPECT_FALSE(connection.IsOpen());
}

TEST_F(ExchangeTest, ConnectionCloseHeaderAndKeepAliveOffBothClose) {
  Serve({Reply({Send(Ok("a", "Connection: Close\r\n")), Sleep(3000)}),
         Reply({Send(Ok("b")), Sleep(3000)})});
  EXPECT_GE(Exchange(1), 0);
  EXPECT_FALSE(connection.IsOpen());
  // The first exchange closed the connection, so it must be opened again before the second one
  // with keepAlive 0.
  ASSERT_TRUE(ConnectTo(connection, peer.port()));
  EXPECT_GE(Exchange(0), 0);
  EXPECT_EQ(Body(), "b");
  EXPECT_FALSE(connection.IsOpen());
}

TEST_F(ExchangeTest, CloseDelimitedBodyRunsToTheClose) {
  // With neither a length nor chunking, the body ends only when the peer closes. That is a
  // success, and it leaves the connection closed.
  Serve({Reply({Send("HTTP/1.1 200 OK\r\n\r\npart one "), Sleep(50), Send("part two"), Close()})});
  EXPECT_GE(Exchange(), 0);
  EXPECT_EQ(Body(), "part one part two");
  EXPECT_FALSE(connection.IsOpen());
}

// A keep-alive response with no length ends when the 1 wait runs out, well before the peer's 4000
// sleep. What arrived is kept, the exchange counts as a success, and the connection is closed.
TEST_F(ExchangeTest, KeepAliveWithoutLengthEndsAtTheTimeOut) {
  CConnection shortWait(1);
  Serve({Reply({Send("HTTP/1.1 200 OK\r\n\r\nbody"), Sleep(4000)})});
  ASSERT_TRUE(ConnectTo(shortWait, peer.port()));
  DynBufClear(user.response);
  EXPECT_GE(user.SendAndReceive(&shortWait, kGet.data(), static_cast<int32_t>(kGet.size()), 1), 0);
  EXPECT_EQ(Response(), "HTTP/1.1 200 OK\r\n\r\nbody");
  EXPECT_FALSE(shortWait.IsOpen());
}

TEST_F(ExchangeTest, EarlyCloseInTheHeadersFailsWithItsLogLine) {
  // The peer closes in the middle of a header name, before the header block has ended.
  Serve({Reply({Send("HTTP/1.1 200 OK\r\nContent-Le"), Close()})});
  EXPECT_EQ(Exchange(), -1);
  EXPECT_FALSE(connection.IsOpen());
  EXPECT_NE(LogText().find("Error(HDR): "), std::string::npos) << LogText();
}

TEST_F(ExchangeTest, TruncatedBodyFailsWithItsLogLine) {
  Serve({Reply({Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"), Close()})});
  EXPECT_EQ(Exchange(), -1);
  // The ten body bytes that did arrive stay in the response even though the exchange fails.
  EXPECT_EQ(Body(), "0123456789");
  EXPECT_FALSE(connection.IsOpen());
  // The close is reported as a close, never as a would-block.
  EXPECT_EQ(LogText(), "Error(BODY): " + std::to_string(platform::kWsaEdiscon) + " " +
                           platform::SocketErrorName(platform::kWsaEdiscon) + "\n");
}

TEST_F(ExchangeTest, BodiesCutShortFail) {
  // A body that ends before its length or its last chunk, by a close, a
  // reset or a time-out, is a failure, never a timed success.
  auto Named = [](int32_t error) {
    return std::to_string(error) + " " + platform::SocketErrorName(error) + "\n";
  };
  auto Body = [&](int32_t error) { return "Error(BODY): " + Named(error); };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> actions;
    std::string log;
  } cases[] = {
      {"length, time-out",
       {Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n0123456789"), Sleep(4000)},
       Body(platform::kWsaEtimedout)},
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
  };
  // Each case gets its own peer and a connection with a wait of 1. The log length taken before the
  // exchange lets only this case's lines be compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpPeer one;
    ASSERT_TRUE(one.Start({{"/x", {Reply(c.actions)}}}));
    CConnection shortWait(1);
    ASSERT_TRUE(ConnectTo(shortWait, one.port()));
    const size_t logBefore = LogText().size();
    DynBufClear(user.response);
    EXPECT_EQ(user.SendAndReceive(&shortWait, kGet.data(), static_cast<int32_t>(kGet.size()), 1),
              -1);
    EXPECT_FALSE(shortWait.IsOpen());
    EXPECT_EQ(LogText().substr(logBefore), c.log);
  }
}

// The peer sleeps 10000 and the connection waits 60, so only the limits can end these exchanges
// early. The header block may be at most 1048576 bytes, and at most 16 interim responses are
// taken.
TEST_F(ExchangeTest, ServerControlledSizesAreBounded) {
  // Endless header lines, one endless header line and endless interim
  // responses end with -1 once past their limit, whatever the time-out.
  const std::string line(1000, 'h');
  std::string manyLines = "HTTP/1.1 200 OK\r\n";
  while (manyLines.size() < 1100000) manyLines += "X-H: " + line + "\r\n";
  std::string oneLine = "HTTP/1.1 200 OK\r\nX-Long: " + std::string(1100000, 'a');
  std::string interim;
  for (int i = 0; i < 17; ++i) interim += "HTTP/1.1 100 Continue\r\n\r\n";
  const std::string tooLarge = "Error(HDR): header block exceeds 1048576 bytes\n";
  struct Case {
    const char* what;
    std::string reply;
    std::string log;
  } cases[] = {
      {"many lines", manyLines, tooLarge},
      {"one line", oneLine, tooLarge},
      {"17 interim responses", interim + Ok("x"), "Error(HDR): more than 16 interim responses\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpPeer one;
    ASSERT_TRUE(one.Start({{"/x", {Reply({Send(c.reply), Sleep(10000)})}}}));
    CConnection c60(60);
    ASSERT_TRUE(ConnectTo(c60, one.port()));
    const size_t logBefore = LogText().size();
    DynBufClear(user.response);
    EXPECT_EQ(user.SendAndReceive(&c60, kGet.data(), static_cast<int32_t>(kGet.size()), 1), -1);
    EXPECT_FALSE(c60.IsOpen());
    EXPECT_EQ(LogText().substr(logBefore), c.log);
    // Even on failure, the stored response stays within the header limit plus 8192 bytes.
    EXPECT_LE(DynBufLength(user.response), 1048576 + 8192);
  }
  // 16 interim responses are still taken.
  HttpPeer sixteen;
  std::string allowed;
  for (int i = 0; i < 16; ++i) allowed += "HTTP/1.1 100 Continue\r\n\r\n";
  // Sixteen "100 Continue" blocks are exactly the limit, so the final response is still read.
  ASSERT_TRUE(sixteen.Start({{"/x", {Reply({Send(allowed + Ok("fine"))})}}}));
  CConnection c5(5);
  ASSERT_TRUE(ConnectTo(c5, sixteen.port()));
  DynBufClear(user.response);
  EXPECT_GE(user.SendAndReceive(&c5, kGet.data(), static_cast<int32_t>(kGet.size()), 1), 0);
  EXPECT_EQ(Response(), Ok("fine"));
}

TEST_F(ExchangeTest, LongBodyIsTimedAndCountedButStoredOnlyUpToItsLimit) {
  // 20 MiB of body: all of it is received and counted, 16 MiB are stored,
  // and the log notes the cut once.
  constexpr int64_t kStored = 16 * 1048576;
  constexpr int64_t kBody = 20 * 1048576;
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
  Serve({Reply({Send(head + std::string(kBody, 'b'))})});
  // The whole 20 MiB arrives in one reply on a kept connection.
  const int32_t t = Exchange();
  EXPECT_GE(t, 0);
  // Only 16 MiB of the body (16777216 bytes) is stored after the head, while bytesReceived counts
  // all of it.
  EXPECT_EQ(DynBufLength(user.response), static_cast<int32_t>(head.size() + kStored));
  EXPECT_EQ(user.bytesReceived, static_cast<uint64_t>(head.size() + kBody));
  EXPECT_TRUE(connection.IsOpen());
  EXPECT_EQ(LogText(),
            "Body stored up to 16777216 bytes; the rest is received and counted only.\n");
}

TEST_F(ExchangeTest, BareLineFeedEndsTheBlockAndIsStored) {
  // Bare LF line ends are accepted throughout. The response is stored as received, without turning
  // them into CRLF.
  Serve({Reply({Send("HTTP/1.1 200 OK\nContent-Length: 3\n\nabc")})});
  EXPECT_GE(Exchange(), 0);
  EXPECT_EQ(Response(), "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc");
  EXPECT_EQ(Body(), "abc");
}

TEST_F(ExchangeTest, OverlongHeaderLineIsOneLine) {
  // The line buffer holds 4095 bytes of a line: what follows them looks
  // like a header of its own, but is the rest of the long line.
  std::string longLine = "X-Long: " + std::string(4095 - 8, 'a') + "Content-Length: 0\r\n";
  Serve({Reply({Send("HTTP/1.1 200 OK\r\n" + longLine + "Content-Length: 3\r\n\r\nabc")})});
  EXPECT_GE(Exchange(), 0);
  EXPECT_EQ(Body(), "abc");
  EXPECT_NE(Response().find(longLine), std::string::npos);
}

TEST_F(ExchangeTest, InvalidContentLengthIsIgnoredAndTheConnectionNotKept) {
  // A value beyond 32 bits, one with trailing letters and a negative one. Each is ignored, so the
  // body runs until the peer closes and the connection is not kept.
  for (const char* value : {"99999999999", "12abc", "-5"}) {
    SCOPED_TRACE(value);
    HttpPeer one;
    ASSERT_TRUE(one.Start({{"/x", {Reply({Send(std::string("HTTP/1.1 200 OK\r\nContent-Length: ") +
                                               value + "\r\n\r\nabcdef"),
                                          Close()})}}}));
    CConnection c(5);
    ASSERT_TRUE(ConnectTo(c, one.port()));
    DynBufClear(user.response);
    EXPECT_GE(user.SendAndReceive(&c, kGet.data(), static_cast<int32_t>(kGet.size()), 1), 0);
    EXPECT_NE(Response().find("\r\n\r\nabcdef"), std::string::npos);
    EXPECT_FALSE(c.IsOpen());
  }
}

// The peer waits 200 before the status line. Modes 0 and 2 count that wait: at least 190000
// microseconds allows a little slack. Modes 1 and 17 do not: the time must stay under 150000.
TEST_F(ExchangeTest, TimingModesAgainstADelayedStatusLine) {
  Serve({Reply({Sleep(200), Send(Ok("x"))})});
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
      EXPECT_GE(t, 190000);
    } else {
      EXPECT_LT(t, 150000);
    }
  }
}

TEST_F(ExchangeTest, TimesAreFlooredToRound) {
  Serve({Reply({Sleep(30), Send(Ok("x"))})});
  // A round of 10 floors times to multiples of 10000 microseconds. The 30 wait keeps the time at
  // or above 30000.
  settings.round = 10;
  int32_t t = Exchange();
  ASSERT_GE(t, 30000);
  EXPECT_EQ(t % 10000, 0);
}

TEST_F(ExchangeTest, TotalsCountTheRequestAndTheResponse) {
  Serve({Reply({Send(Ok("hello"))})});
  EXPECT_GE(Exchange(), 0);
  EXPECT_EQ(user.bytesSent, kGet.size());
  // The received total is the whole response: headers and body.
  EXPECT_EQ(user.bytesReceived, Ok("hello").size());
  EXPECT_GT(user.receiveTime, 0.0);
}

TEST_F(ExchangeTest, LongRequestGoesOutWholeInPieces) {
  Serve({Reply({Send(Ok("done"))})});
  std::string body(5000, 'b');
  // A request of 5042 bytes, sent with its 5000-byte body.
  std::string post = "POST /x HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + body;
  EXPECT_GE(Exchange(1, post), 0);
  // The peer saw the request whole and unchanged, even though it may have gone out in several
  // sends.
  EXPECT_EQ(peer.Request(0), post);
}

TEST_F(ExchangeTest, FailedSendLogsTheWriteLine) {
  Serve({Reply({Send(Ok("x"))})});
  // Closing before the exchange makes the send fail at once. The log line then shows 0 of the 36
  // bytes written.
  connection.Close();
  EXPECT_EQ(Exchange(), -1);
  EXPECT_NE(LogText().find("Error (write 0/" + std::to_string(kGet.size()) + "): "),
            std::string::npos)
      << LogText();
}

TEST_F(ExchangeTest, SmallKeptResponseCostsOneReceive) {
  Serve({Reply({Send(Ok(std::string(1024, 'k')))})});
  // The receive call count is taken before and after, so only this exchange's calls are counted.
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
