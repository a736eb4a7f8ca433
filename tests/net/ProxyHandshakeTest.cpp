/*
 * Drives CConnection's proxy handshake against a scripted Python peer and checks both sides: the
 * result, the notes text, the refusal reason and what the peer captured. Two parsing helpers are
 * also tested on their own. ReadProxyReplyHeader cuts a reply's header block out of a receive
 * buffer as bytes arrive, and ParseStatusLine splits that block's first line. Handshake runs one
 * connection end to end. Each protocol's tests build the peer's action list from the JSON snippet
 * helpers and compare the resulting Outcome with a table row. A working tunnel is shown by echoing
 * four bytes through it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CByteBuffer.h"
#include "net/CConnection.h"
#include "net/ProxyReply.h"
#include "tests/net/NetPeer.h"
#include "tests/TimeBounds.h"

namespace {

using nettest::Json;
using nettest::Loopback;
using nettest::PythonPeer;

// Copies exactly length bytes, so a NUL inside the buffer, such as the one ReadProxyReplyHeader
// puts after a header, shows in comparisons; a null data pointer is read as empty text.
std::string Text(const CByteBuffer &b) { return std::string(b.data ? b.data : "", b.length); }

// Replaces the buffer's bytes rather than adding to them, so one buffer can be refilled for each
// case.
void Fill(CByteBuffer *b, const std::string &bytes) {
  b->SetLength(0);
  b->AppendBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The 25 header bytes (17 for the status line, 6 for the field, 2 for the empty line) come out
// with a NUL after them, 26 in all. The body moves to the front of received and its cursor goes
// back to 0.
TEST(ReadProxyReplyHeaderTest, BlockEndsAtTheFirstEmptyLine) {
  CByteBuffer received, header;
  Fill(&received, "HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody");
  ASSERT_EQ(1, ReadProxyReplyHeader(&received, &header));
  EXPECT_EQ(std::string("HTTP/1.0 200 OK\r\nA: b\r\n\r\n\0", 26), Text(header));
  EXPECT_EQ("body", Text(received));
  EXPECT_EQ(0, received.cursor);
}

// The call comes before each append, so it sees 0 to 18 of the 19 bytes and must answer 0 each
// time. Only the full reply, ending in the empty line, completes, and received is then left empty.
TEST(ReadProxyReplyHeaderTest, OneBytePiecesCompleteOnlyAtTheEmptyLine) {
  const std::string reply = "HTTP/1.0 200 OK\r\n\r\n";
  CByteBuffer received, header;
  for (size_t i = 0; i < reply.size(); ++i) {
    ASSERT_EQ(0, ReadProxyReplyHeader(&received, &header)) << i;
    received.AppendByte(static_cast<uint8_t>(reply[i]));
  }
  ASSERT_EQ(1, ReadProxyReplyHeader(&received, &header));
  EXPECT_EQ(reply + '\0', Text(header));
  EXPECT_EQ(0, received.length);
}

// A Content-Range line right after the empty line means that empty line does not end the block.
// With only that line present the call waits, in all three spellings of the name, and the block
// ends at the next empty line.
TEST(ReadProxyReplyHeaderTest, ContentRangeAfterTheEmptyLineExtendsTheBlock) {
  for (const char *word : {"Content-Range:", "content-range:", "CONTENT-RANGE:"}) {
    CByteBuffer received, header;
    std::string first = "HTTP/1.0 200 OK\r\n\r\n" + std::string(word) + " bytes 0-1/2\r\n";
    Fill(&received, first);
    EXPECT_EQ(0, ReadProxyReplyHeader(&received, &header)) << word;
    received.AppendBytes("\r\nrest", 6);
    ASSERT_EQ(1, ReadProxyReplyHeader(&received, &header)) << word;
    EXPECT_EQ(first + "\r\n" + '\0', Text(header));
    EXPECT_EQ("rest", Text(received));
  }
}

// A reply read in pieces of any size gives the block and the rest that the
// whole reply gives: each call resumes the search where the last one ended,
// and an empty line cut across two pieces is still found.
TEST(ReadProxyReplyHeaderTest, PiecesOfAnySizeGiveTheSameBlock) {
  // A plain reply with a body, a 600-byte field line followed by extra empty lines, and a bare CR
  // just before a CRLF.
  const std::string replies[] = {
      "HTTP/1.0 200 OK\r\nVia: p\r\n\r\nrest",
      "HTTP/1.0 200 OK\r\n" + std::string(600, 'v') + "\r\n\r\n\r\n",
      "HTTP/1.0 407 No\r\n\r\r\n\r\n\r\n",
  };
  for (const std::string &reply : replies) {
    CByteBuffer whole, expected;
    Fill(&whole, reply);
    // The reply parsed in one call sets the block and the leftovers that every split must
    // reproduce.
    ASSERT_EQ(1, ReadProxyReplyHeader(&whole, &expected)) << reply;
    for (size_t piece = 1; piece <= reply.size(); ++piece) {
      CByteBuffer received, header;
      size_t fed = 0;
      int done = 0;
      // Feeding stops once the block is complete, so bytes after the completing piece stay unfed.
      while (done == 0 && fed < reply.size()) {
        // The last piece is shorter when the piece size does not divide the reply length.
        const size_t n = std::min(piece, reply.size() - fed);
        received.AppendBytes(reply.data() + fed, static_cast<int32_t>(n));
        fed += n;
        done = ReadProxyReplyHeader(&received, &header);
      }
      ASSERT_EQ(1, done) << reply << " in pieces of " << piece;
      EXPECT_EQ(Text(expected), Text(header)) << reply << " in pieces of " << piece;
      // What the parse left in received, followed by the bytes never fed, must equal the leftovers
      // of the one-call parse.
      EXPECT_EQ(Text(whole), Text(received) + reply.substr(fed)) << reply << " in pieces of " << piece;
    }
  }
}

// ParseStatusLine answers 1 with the version after HTTP/ and the status from the three-digit code
// to the line's end. A wrong prefix, a code that is not three digits, a missing code or a line
// without its CRLF gives 0 and leaves both outputs empty.
TEST(ParseStatusLineTest, Table) {
  struct Case {
    std::string header;
    int result;
    std::string version, status;
  } cases[] = {
      {"HTTP/1.0 200 Connection established\r\n\r\n", 1, "1.0", "200 Connection established"},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", 1, "1.1",
       "407 Proxy Authentication Required"},
      {"HTTP/1.0 200\r\n\r\n", 1, "1.0", "200"},
      {"HTTX/1.0 200 OK\r\n\r\n", 0, "", ""},
      {"HTTP/1.0 2x0 OK\r\n\r\n", 0, "", ""},
      {"HTTP/1.0 20\r\n\r\n", 0, "", ""},
      {"HTTP/1.0\r\n\r\n", 0, "", ""},
      {"HTTP/1.0 200 OK", 0, "", ""},
  };
  for (const Case &c : cases) {
    CByteBuffer header, version, status;
    Fill(&header, c.header);
    EXPECT_EQ(c.result, ParseStatusLine(&header, &version, &status)) << c.header;
    EXPECT_EQ(c.version, Text(version)) << c.header;
    EXPECT_EQ(c.status, Text(status)) << c.header;
  }
}

// One handshake against the proxy peer, with what each side saw.
struct Outcome {
  // 0 when the handshake succeeded and -1 when it failed, as the tests expect.
  int result = 0;
  // The notes text: the request sent, then the server response and any status lines.
  std::string notes;
  std::string refusal;  // the connection's ProxyRefusal
  // What the peer recorded of the first connection: named events and all the bytes it received.
  nettest::PeerCapture capture;
  std::string echoed;  // the tunnel's answer to "ping" when it worked
  // IsOpen taken right after the handshake, before the echo and Close.
  int open = 0;
};

// Runs one handshake to host port 8080 against a new peer that plays the given actions, and fills
// an Outcome; credentials may be null. With tryEcho, a successful handshake is followed by a
// four-byte round trip, which needs an echo action at the end of the script.
Outcome Handshake(int kind, const std::string &actions, const char *credentials,
                  const std::string &host = "127.0.0.1", bool tryEcho = true) {
  Outcome out;
  PythonPeer peer;
  // The script lists one connection, so the actions joined by the caller are what the peer does on
  // the one connection made here.
  EXPECT_TRUE(peer.Start("proxy", "{\"connections\": [[" + actions + "]]}"));
  CConnection c(timebounds::kTimeoutSeconds);  // no case waits for it
  c.SetPeer(Loopback(), peer.port());
  EXPECT_EQ(0, c.Connect());
  CTextBuffer notes;
  out.result = c.ProxyHandshake(host.c_str(), 8080, credentials, kind, &notes);
  out.notes = notes.Text();
  out.refusal = c.ProxyRefusal();
  out.open = c.IsOpen();
  // echoed is filled only by a full send and a full receive of four bytes, so a tunnel that drops
  // or shortens data leaves it empty.
  if (out.result == 0 && tryEcho && c.SendAll("ping", 4, 0) == 4) {
    char b[4];
    if (c.RecvAll(b, 4, 0) == 4) out.echoed.assign(b, 4);
  }
  c.Close();
  out.capture = peer.Capture(0);
  return out;
}

// Last action in a success script: the peer sends back what the tunnel carries.
const char kEcho[] = "{\"echo\": true}";

// Json turns the text into a JSON string for the send action; ReplyHex puts the hex in unchanged,
// so arbitrary bytes, NUL included, can be sent.
std::string Reply(const std::string &text) { return "{\"send\": " + Json(text) + "}"; }
std::string ReplyHex(const std::string &hex) { return "{\"sendhex\": \"" + hex + "\"}"; }

// Without credentials the request is the CONNECT line and the empty line alone. The notes show it
// followed by the proxy's header block, and the echo shows data flows once the 200 reply is read.
TEST(ConnectTunnelTest, AcceptedTunnelReportsAndCarriesData) {
  Outcome o = Handshake(kProxyHttpTunnel,
                        std::string("{\"http_request\": true}, ") +
                            Reply("HTTP/1.0 200 Connection established\r\nVia: x\r\n\r\n") +
                            ", " + kEcho,
                        nullptr, "target.test");
  EXPECT_EQ(0, o.result);
  EXPECT_EQ("ping", o.echoed);
  EXPECT_EQ("request CONNECT target.test:8080 HTTP/1.0\r\n\r\n", o.capture.Event("request"));
  EXPECT_EQ("CONNECT target.test:8080 HTTP/1.0\r\n\r\nServer response:\r\n"
            "HTTP/1.0 200 Connection established\r\nVia: x\r\n\r\n",
            o.notes);
}

// The Basic token goes out in the request, but the notes keep only the header name, and neither
// the token nor the password appears in them.
TEST(ConnectTunnelTest, CredentialsAreSentButMaskedInTheNotes) {
  Outcome o = Handshake(kProxyHttpTunnel,
                        std::string("{\"http_request\": true}, ") +
                            Reply("HTTP/1.0 200 OK\r\n\r\n") + ", " + kEcho,
                        "user:secret");
  EXPECT_EQ(0, o.result);
  EXPECT_NE(std::string::npos,
            o.capture.Event("request").find("Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"));
  EXPECT_NE(std::string::npos, o.notes.find("Proxy-Authorization: Basic\r\n"));
  EXPECT_EQ(std::string::npos, o.notes.find("dXNlcjpzZWNyZXQ="));
  EXPECT_EQ(std::string::npos, o.notes.find("secret"));
}

// Each row gives the peer's reply and what must follow. A valid HTTP status other than 200 sets
// rejected, which adds the rejection line to the notes; a reply that is not HTTP, a close or a
// reset fails without it.
TEST(ConnectTunnelTest, RepliesTable) {
  const std::string kRejected = "Server rejected CONNECT request.\r\n";
  struct Case {
    const char *name;
    std::string reply;
    int result;
    bool rejected;
    std::string shown;  // what the notes show after "Server response:\r\n"; "" for none
    std::string refusal;  // why it failed; "" for a success
  } cases[] = {
      {"407", Reply("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n"), -1, true,
       "HTTP/1.0 407 Proxy Authentication Required\r\n\r\n",
       "the proxy answered \"HTTP/1.0 407 Proxy Authentication Required\""},
      {"201 is not 200", Reply("HTTP/1.1 201 Created\r\n\r\n"), -1, true,
       "HTTP/1.1 201 Created\r\n\r\n", "the proxy answered \"HTTP/1.1 201 Created\""},
      {"control bytes in the status line are escaped",
       Reply("HTTP/1.0 403 No\x1b[2J\tway\"\\\r\n\r\n"), -1, true,
       "HTTP/1.0 403 No\x1b[2J\tway\"\\\r\n\r\n",
       "the proxy answered \"HTTP/1.0 403 No\\x1b[2J\\tway\"\\\""},
      {"bytes that are not UTF-8 are escaped, UTF-8 is kept",
       Reply("HTTP/1.0 403 Verboten f\xc3\xbcr \x7f\xff\xc2\x9b\r\n\r\n"), -1, true,
       "HTTP/1.0 403 Verboten f\xc3\xbcr \x7f\xff\xc2\x9b\r\n\r\n",
       "the proxy answered \"HTTP/1.0 403 Verboten f\xc3\xbcr \\x7f\\xff\\xc2\\x9b\""},
      {"a long status line is cut", Reply("HTTP/1.0 403 " + std::string(300, 'w') + "\r\n\r\n"),
       -1, true, "HTTP/1.0 403 " + std::string(300, 'w') + "\r\n\r\n",
       "the proxy answered \"HTTP/1.0 403 " + std::string(107, 'w') + "...\""},
      {"a status line at the bound is whole",
       Reply("HTTP/1.0 403 " + std::string(107, 'w') + "\r\n\r\n"), -1, true,
       "HTTP/1.0 403 " + std::string(107, 'w') + "\r\n\r\n",
       "the proxy answered \"HTTP/1.0 403 " + std::string(107, 'w') + "\""},
      {"not HTTP", Reply("HTTX/1.0 200 OK\r\n\r\n"), -1, false, "HTTX/1.0 200 OK\r\n\r\n",
       "the reply was not HTTP: \"HTTX/1.0 200 OK\""},
      {"code not three digits", Reply("HTTP/1.0 2a0 OK\r\n\r\n"), -1, false,
       "HTTP/1.0 2a0 OK\r\n\r\n", "the reply was not HTTP: \"HTTP/1.0 2a0 OK\""},
      {"closed before the empty line", Reply("HTTP/1.0 200 OK\r\n") + ", {\"close\": true}",
       -1, false, "",
       "a short reply: 17 bytes without the empty line that ends a header, then the proxy "
       "closed the connection"},
      {"closed at once", "{\"close\": true}", -1, false, "", "the proxy closed the connection"},
      {"reset: the socket error says why", "{\"rst\": true}", -1, false, "", ""},
      {"body bytes are shown, then dropped",
       Reply("HTTP/1.0 200 OK\r\n\r\nleftover") + ", " + kEcho, 0, false,
       "HTTP/1.0 200 OK\r\n\r\nleftover\r\n", ""},
      {"one-byte pieces",
       "{\"sendsplit\": [\"H\",\"T\",\"T\",\"P\",\"/\",\"1\",\".\",\"0\",\" \",\"2\",\"0\","
       "\"0\",\" \",\"O\",\"K\",\"\\r\",\"\\n\",\"\\r\",\"\\n\"], \"gap\": 5}, " +
           std::string(kEcho),
       0, false, "HTTP/1.0 200 OK\r\n\r\n", ""},
      {"content-range continues the block",
       Reply("HTTP/1.0 200 OK\r\n\r\ncontent-range: bytes 1-2/3\r\n\r\n") + ", " + kEcho, 0,
       false, "HTTP/1.0 200 OK\r\n\r\ncontent-range: bytes 1-2/3\r\n\r\n", ""},
  };
  // With no credentials and the default host, every row sends this request, so it starts each
  // expected notes text.
  const std::string request = "CONNECT 127.0.0.1:8080 HTTP/1.0\r\n\r\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Handshake(kProxyHttpTunnel, "{\"http_request\": true}, " + c.reply, nullptr);
    EXPECT_EQ(c.result, o.result);
    if (c.result == 0) {
      EXPECT_EQ("ping", o.echoed);
    }
    std::string expected = request;
    // Rows that never got a header block, such as a close or a reset, show no response section. A
    // shown block includes body bytes that came with it, as the leftover row shows with leftover
    // and a CRLF.
    if (!c.shown.empty()) expected += "Server response:\r\n" + c.shown;
    if (c.rejected) expected += kRejected;
    EXPECT_EQ(expected, o.notes);
    // The refusal quotes a status line of at most 120 bytes. "HTTP/1.0 403 " plus 107 letters is
    // 120 and stays whole, while the 313-byte line keeps its first 120 and ends in "...". Control
    // bytes and bytes that break UTF-8 become \t or \xNN escapes.
    EXPECT_EQ(c.refusal, o.refusal);
  }
}

// The peer sends a 17-byte status line and 70 field lines of 1000 bytes each (8 for the name, 990
// letters, 2 for the CRLF): 70017 bytes with no empty line. It then holds the connection for 3
// seconds, so the 65536-byte bound, not a close, must end the read.
TEST(ConnectTunnelTest, OversizedReplyHeaderIsCut) {
  std::string actions = "{\"http_request\": true}, " + Reply("HTTP/1.0 200 OK\r\n");
  std::string filler = "X-Fill: " + std::string(990, 'f') + "\r\n";
  for (int i = 0; i < 70; ++i) actions += ", " + Reply(filler);
  actions += ", {\"sleep\": 3000}";
  Outcome o = Handshake(kProxyHttpTunnel, actions, nullptr);
  EXPECT_EQ(-1, o.result);
  EXPECT_NE(std::string::npos, o.notes.find("Server response header exceeds 65536 bytes.\r\n"));
  EXPECT_EQ("the reply header exceeds 65536 bytes", o.refusal);
}

// A 250-byte host, and then 205 bytes of credentials, make the request too long. The handshake
// fails before sending any byte, writes no notes and leaves the connection open.
TEST(ConnectTunnelTest, OverlongRequestSendsNothing) {
  std::string longHost(250, 'h');
  Outcome o = Handshake(kProxyHttpTunnel, "{\"drain\": true}", nullptr, longHost);
  EXPECT_EQ(-1, o.result);
  EXPECT_EQ("", o.notes);
  EXPECT_EQ("", o.capture.received);
  EXPECT_EQ(1, o.open);

  std::string credentials = "user:" + std::string(200, 'p');
  o = Handshake(kProxyHttpTunnel, "{\"drain\": true}", credentials.c_str());
  EXPECT_EQ(-1, o.result);
  EXPECT_EQ("", o.capture.received);
}

// A direct connection and plain HTTP proxying send nothing and succeed even with credentials; kind
// 9 is none of the known kinds and fails.
TEST(ProxyKindTest, DirectAndPlainProxyNegotiateNothing) {
  for (int kind : {kProxyNone, kProxyHttp}) {
    Outcome o = Handshake(kind, "{\"drain\": true}", "a:b", "127.0.0.1", false);
    EXPECT_EQ(0, o.result);
    EXPECT_EQ("", o.capture.received);
  }
  Outcome o = Handshake(9, "{\"drain\": true}", nullptr, "127.0.0.1", false);
  EXPECT_EQ(-1, o.result);
}

// The SOCKS4 user id is the credentials up to the first colon, or all of them when there is no
// colon; null, empty, or an empty part before the colon sends noname. Every row gets the same
// accepting reply, so the result, echo and notes line never change.
TEST(Socks4Test, UserIdTable) {
  struct Case {
    const char *credentials;
    const char *user;
  } cases[] = {
      {nullptr, "noname"},   {"", "noname"},        {"alice:secret", "alice"},
      {":secret", "noname"}, {"bob", "bob"},
  };
  for (const Case &c : cases) {
    Outcome o = Handshake(kProxySocks4,
                          "{\"socks4_request\": true}, " + ReplyHex("005a000000000000") + ", " +
                              kEcho,
                          c.credentials);
    EXPECT_EQ(0, o.result) << c.user;
    EXPECT_EQ("ping", o.echoed);
    EXPECT_EQ(std::string("socks4 version=4 command=1 port=8080 address=127.0.0.1 user=") + c.user,
              o.capture.Event("socks4"));
    EXPECT_EQ("Connected to SOCK4 proxy.\r\n", o.notes);
  }
}

// Each row is a reply followed by either a drain, which keeps the connection open, or a close.
// Codes 91 to 93 and unknown codes are named in the refusal. A bad version byte is reported before
// the rest arrives, and a short reply says how many of the 8 bytes came.
TEST(Socks4Test, BadRepliesFailAndSayWhy) {
  struct Case {
    const char *reply;  // hex
    const char *then;   // what the proxy does after it
    const char *refusal;
  } cases[] = {
      {"005b000000000000", "drain", "the proxy answered 91: request rejected or failed"},
      {"005c000000000000", "drain",
       "the proxy answered 92: the proxy cannot reach the client's identd"},
      {"005d000000000000", "drain",
       "the proxy answered 93: the client's identd reports another user id"},
      {"0001000000000000", "drain", "the proxy answered 1: an unknown code"},
      {"045a000000000000", "drain", "the reply was not SOCKS4: version byte 0x04"},
      // A SOCKS5-only proxy answers a few bytes of its own and closes.
      {"05ff", "close", "the reply was not SOCKS4: version byte 0x05"},
      // Three of eight bytes, then a close: the rest is never looked at.
      {"005a00", "close", "a short reply: 3 of 8 bytes, then the proxy closed the connection"},
      {"", "close", "the proxy closed the connection"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reply);
    std::string script = "{\"socks4_request\": true}, ";
    // An empty reply adds no send action, so the peer closes right after reading the request.
    if (*c.reply != '\0') script += ReplyHex(c.reply) + ", ";
    script += "{\"" + std::string(c.then) + "\": true}";
    Outcome o = Handshake(kProxySocks4, script, nullptr);
    EXPECT_EQ(-1, o.result);
    EXPECT_EQ(c.refusal, o.refusal);
  }
}

TEST(Socks4Test, UnresolvableTargetSendsNothing) {
  Outcome o = Handshake(kProxySocks4, "{\"drain\": true}", nullptr, "0.0.0.0");
  EXPECT_EQ(-1, o.result);
  EXPECT_EQ("", o.capture.received);
  EXPECT_EQ("the target host cannot be resolved", o.refusal);
}

// The peer reads and records the client's method greeting.
const char kGreeting[] = "{\"socks5_greeting\": true}, ";
// The peer reads and records the connect request.
const char kRequest5[] = "{\"socks5_request\": true}, ";
// The ten-byte connect reply the success tests use; its length is the IPv4 form counted in the
// short-reply rows.
const char kConnected[] = "{\"sendhex\": \"05000001000000000000\"}, ";

// Without credentials the greeting offers method 00 alone, and the connect request carries the
// IPv4 target as address type 1.
TEST(Socks5Test, WithoutCredentials) {
  Outcome o = Handshake(kProxySocks5,
                        std::string(kGreeting) + ReplyHex("0500") + ", " + kRequest5 + kConnected +
                            kEcho,
                        nullptr);
  EXPECT_EQ(0, o.result);
  EXPECT_EQ("ping", o.echoed);
  EXPECT_EQ("greeting version=5 methods=00", o.capture.Event("greeting"));
  EXPECT_EQ("socks5 version=5 command=1 atyp=1 address=127.0.0.1 port=8080",
            o.capture.Event("socks5"));
  EXPECT_EQ("Connected to SOCKS5 proxy.\r\n", o.notes);
  EXPECT_EQ("", o.refusal);
}

// The credentials split at the first colon only, so the password keeps its own colon. The greeting
// offers method 02 alone, and the login reply in the script lets the connect request follow.
TEST(Socks5Test, UserNameAndPassword) {
  Outcome o = Handshake(kProxySocks5,
                        std::string(kGreeting) + ReplyHex("0502") +
                            ", {\"socks5_auth\": true}, " + ReplyHex("0100") + ", " + kRequest5 +
                            kConnected + kEcho,
                        "user:pa:ss");
  EXPECT_EQ(0, o.result);
  EXPECT_EQ("ping", o.echoed);
  EXPECT_EQ("greeting version=5 methods=02", o.capture.Event("greeting"));
  EXPECT_EQ("auth version=1 user=user password=pa:ss", o.capture.Event("auth"));
}

// bytesSent counts what the proxy got: 3 is the greeting alone, and 13 is the greeting plus the
// 10-byte connect request for an IPv4 target. Field sizes are checked after the proxy picks method
// 02 but before any login is sent, so those rows stop at 3. Credentials without a colon offer no
// login, so a method 02 answer is one not offered.
TEST(Socks5Test, RefusedNegotiationsTable) {
  std::string longName(256, 'n');
  std::string longCredentials = longName + ":pw";
  std::string longPassword = "user:" + longName;
  const std::string kAuth =
      std::string(kGreeting) + ReplyHex("0502") + ", {\"socks5_auth\": true}, ";
  const std::string kAsked = std::string(kGreeting) + ReplyHex("0500") + ", " + kRequest5;
  const char kDrain[] = ", {\"drain\": true}";
  const char kClose[] = ", {\"close\": true}";
  const char kFieldSizes[] = "the user name and the password must each have 1 to 255 bytes";
  struct Case {
    const char *name;
    std::string script;
    const char *credentials;
    size_t bytesSent;  // what the proxy received in all; 0 to skip the check
    std::string refusal;  // "" where a socket error says why
  } cases[] = {
      {"auth reply 1 1", kAuth + ReplyHex("0101") + kDrain, "u:p", 0,
       "the proxy refused the login: status 0x01"},
      {"auth reply 5 0", kAuth + ReplyHex("0500") + kDrain, "u:p", 0,
       "the reply was not an RFC 1929 login reply: version byte 0x05"},
      {"method 2 without credentials", std::string(kGreeting) + ReplyHex("0502") + kDrain,
       "nocolon", 3, "the proxy chose method 0x02, which was not offered"},
      {"empty user name", std::string(kGreeting) + ReplyHex("0502") + kDrain, ":pw", 3,
       kFieldSizes},
      {"empty password", std::string(kGreeting) + ReplyHex("0502") + kDrain, "user:", 3,
       kFieldSizes},
      {"256-byte user name", std::string(kGreeting) + ReplyHex("0502") + kDrain,
       longCredentials.c_str(), 3, kFieldSizes},
      {"256-byte password", std::string(kGreeting) + ReplyHex("0502") + kDrain,
       longPassword.c_str(), 3, kFieldSizes},
      {"no acceptable method", std::string(kGreeting) + ReplyHex("05ff") + kDrain, nullptr, 3,
       "no acceptable methods: the proxy answered 0xff to method 0, no authentication"},
      {"no acceptable method for a login", std::string(kGreeting) + ReplyHex("05ff") + kDrain,
       "u:p", 3,
       "no acceptable methods: the proxy answered 0xff to method 2, user name and password"},
      {"wrong version", std::string(kGreeting) + ReplyHex("0400") + kDrain, nullptr, 3,
       "the reply was not SOCKS5: version byte 0x04"},
      {"a SOCKS4 reply", std::string(kGreeting) + ReplyHex("005b000000000000") + kDrain, nullptr,
       3, "the reply was not SOCKS5: version byte 0x00"},
      {"general failure", kAsked + ReplyHex("05010001000000000000") + kDrain, nullptr, 13,
       "the proxy answered 1: general SOCKS server failure"},
      {"ruleset", kAsked + ReplyHex("05020001000000000000") + kDrain, nullptr, 13,
       "the proxy answered 2: connection not allowed by ruleset"},
      {"connection refused", kAsked + ReplyHex("05050001000000000000") + kDrain, nullptr, 13,
       "the proxy answered 5: connection refused"},
      {"address type not supported", kAsked + ReplyHex("05080001000000000000") + kDrain, nullptr,
       13, "the proxy answered 8: address type not supported"},
      {"unassigned code", kAsked + ReplyHex("05090001000000000000") + kDrain, nullptr, 13,
       "the proxy answered 9: an unassigned code"},
      {"CONNECT reply of another version", kAsked + ReplyHex("04000001000000000000") + kDrain,
       nullptr, 13, "the reply was not SOCKS5: version byte 0x04"},
      {"ATYP 7", kAsked + ReplyHex("05000007000000000000") + kDrain, nullptr, 13,
       "the reply has an unknown address type 0x07"},
      {"closed at once", std::string(kGreeting) + "{\"close\": true}", nullptr, 3,
       "the proxy closed the connection"},
      {"reset at once", std::string(kGreeting) + "{\"rst\": true}", nullptr, 3, ""},
      {"short method choice", std::string(kGreeting) + ReplyHex("05") + kClose, nullptr, 3,
       "a short reply: 1 of 2 bytes, then the proxy closed the connection"},
      {"short reply head", kAsked + ReplyHex("0500") + kClose, nullptr, 13,
       "a short reply: 2 of 4 bytes, then the proxy closed the connection"},
      {"short IPv4 address", kAsked + ReplyHex("05000001000000") + kClose, nullptr, 13,
       "a short reply: 7 of 10 bytes, then the proxy closed the connection"},
      {"short domain name", kAsked + ReplyHex("050000030b6578616d") + kClose, nullptr, 13,
       "a short reply: 9 of 18 bytes, then the proxy closed the connection"},
      {"short IPv6 address", kAsked + ReplyHex("0500000400000000000000000000") + kClose, nullptr,
       13, "a short reply: 14 of 22 bytes, then the proxy closed the connection"},
      {"short auth reply", kAuth + ReplyHex("01") + kClose, "u:p", 0,
       "a short reply: 1 of 2 bytes, then the proxy closed the connection"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = Handshake(kProxySocks5, c.script, c.credentials);
    // Short-reply rows count against the length the head announces: 4 for the head, 10 with IPv4,
    // 22 with IPv6, and for a domain name 4 plus its length byte, the name and a 2-byte port, 18
    // here.
    EXPECT_EQ(-1, o.result);
    EXPECT_EQ(c.refusal, o.refusal);
    // Rows that reach the login set 0 and skip the count.
    if (c.bytesSent != 0) {
      EXPECT_EQ(c.bytesSent, o.capture.received.size());
    }
  }
}

// The reply arrives in pieces with 20 ms pauses, so it is read across several receives; each
// address form must be read to its own length.
TEST(Socks5Test, BoundAddressIsReadByItsType) {
  struct Case {
    const char *name;
    std::vector<std::string> pieces;  // hex, sent with pauses between
  } cases[] = {
      {"IPv4", {"05000001", "7f000001", "1f90"}},
      {"domain name", {"05000003", "0b", "6578616d706c652e636f6d", "0050"}},
      {"IPv6", {"05000004", "00000000000000000000000000000001", "0050"}},
      {"IPv4 one byte at a time", {"05", "00", "00", "01", "7f", "00", "00", "01", "1f", "90"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = std::string(kGreeting) + ReplyHex("0500") + ", " + kRequest5;
    for (const std::string &piece : c.pieces) script += ReplyHex(piece) + ", {\"sleep\": 20}, ";
    script += kEcho;
    Outcome o = Handshake(kProxySocks5, script, nullptr);
    EXPECT_EQ(0, o.result);
    // The echo proves that exactly the reply was consumed.
    EXPECT_EQ("ping", o.echoed);
  }
}

}  // namespace
