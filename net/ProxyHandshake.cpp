// The proxy handshakes of CConnection: HTTP CONNECT, SOCKS4 and SOCKS5.
// They use only the raw transfer functions, before any SSL and without
// throttling. A failing raw function has already closed the socket; a reply
// that fails its check leaves the socket to the caller. Every failure that
// is not a socket error is named in ProxyRefusal: what the proxy answered,
// or that it closed.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/Base64.h"
#include "foundation/CByteBuffer.h"
#include "foundation/CharClass.h"
#include "foundation/PrintableText.h"
#include "net/CConnection.h"
#include "net/CHostCache.h"
#include "net/ProxyReply.h"

namespace {

constexpr int kRequestTextSize = 256;       // the CONNECT request, NUL included
constexpr int kReplyPieceSize = 256;        // one receive of the CONNECT reply
constexpr int32_t kMaxReplyHeader = 65536;  // a reply header block never larger
constexpr char kAuthorizationLine[] = "Proxy-Authorization: Basic ";
constexpr unsigned char kSocks4ReplyVersion = 0;
constexpr unsigned char kSocks4Granted = 90;
constexpr unsigned char kSocks5Version = 5;
constexpr unsigned char kSocks5NoAuthentication = 0;
constexpr unsigned char kSocks5UserPassword = 2;
constexpr unsigned char kSocks5NoAcceptableMethods = 0xff;
constexpr size_t kSocks5FieldMax = 255;  // of a user name or a password

void Report(CTextSink *sink, const char *text) {
  if (sink != nullptr) sink->Append(0, text);
}

// Appends 16-bit and 32-bit values that are already in network byte order.
void AppendRaw(std::string *out, const void *p, size_t n) {
  out->append(static_cast<const char *>(p), n);
}

// Sends the whole message; false when the connection failed.
bool SendMessage(CConnection *connection, const std::string &message) {
  return connection->SendAll(message.data(), static_cast<int>(message.size()), 0) ==
         static_cast<int>(message.size());
}

// Receives up to length bytes of a reply: the count, less than length only
// when the proxy closed first; -1 after a socket error.
int ReceiveReply(CConnection *connection, unsigned char *buffer, int length) {
  return connection->RecvAll(reinterpret_cast<char *>(buffer), length, 0);
}

std::string Decimal(int value) { return std::to_string(value); }

std::string Hex(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", byte);
  return text;
}

// Why a reply of received bytes out of wanted failed: the proxy closed.
std::string ClosedReply(int received, int wanted) {
  if (received == 0) return "the proxy closed the connection";
  return "a short reply: " + Decimal(received) + " of " + Decimal(wanted) +
         " bytes, then the proxy closed the connection";
}

std::string NotProtocol(const char *protocol, unsigned char version) {
  return std::string("the reply was not ") + protocol + ": version byte " + Hex(version);
}

// A SOCKS reply code with its meaning.
std::string Answered(unsigned char code, const char *meaning) {
  return "the proxy answered " + Decimal(code) + ": " + meaning;
}

// The meaning of a SOCKS4 reply code (its request granted is 90).
const char *Socks4Meaning(unsigned char code) {
  switch (code) {
    case 91:
      return "request rejected or failed";
    case 92:
      return "the proxy cannot reach the client's identd";
    case 93:
      return "the client's identd reports another user id";
    default:
      return "an unknown code";
  }
}

// The meaning of a SOCKS5 reply code (RFC 1928; 0 is success).
const char *Socks5Meaning(unsigned char code) {
  static const char *const kMeanings[] = {
      "succeeded",
      "general SOCKS server failure",
      "connection not allowed by ruleset",
      "network unreachable",
      "host unreachable",
      "connection refused",
      "TTL expired",
      "command not supported",
      "address type not supported",
  };
  if (code < sizeof kMeanings / sizeof kMeanings[0]) return kMeanings[code];
  return "an unassigned code";
}

const char *Socks5MethodName(unsigned char method) {
  return method == kSocks5UserPassword ? "2, user name and password" : "0, no authentication";
}

// The status line of a header block up to its CR LF, in double quotes and
// escaped and bounded as every piece of input a message quotes.
std::string QuotedStatusLine(const CByteBuffer &header) {
  const char *data = header.data != nullptr ? header.data : "";
  size_t length = header.length > 0 ? static_cast<size_t>(header.length) : 0;
  const void *end = std::memchr(data, '\r', length);
  if (end != nullptr) length = static_cast<size_t>(static_cast<const char *>(end) - data);
  // Appended piece by piece: a quote put in front of a temporary string makes
  // GCC's -Wrestrict warn about the move inside insert.
  const std::string text = PrintableText(std::string_view(data, length), kQuotedInputBytes);
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

// Builds the CONNECT request into out (at most kRequestTextSize - 1
// characters); false when it does not fit.
bool BuildConnectRequest(const char *host, int port, const char *credentials, std::string *out,
                         std::string *masked) {
  char line[kRequestTextSize];
  int n = std::snprintf(line, sizeof line, "CONNECT %s:%d HTTP/1.0\r\n", host, port);
  if (n < 0 || n >= kRequestTextSize) return false;
  *out = line;
  *masked = line;
  if (HasText(credentials)) {
    size_t length = std::strlen(credentials);
    if (length > static_cast<size_t>(kRequestTextSize)) return false;
    std::string encoded(4 * ((length + 2) / 3) + 1, '\0');
    Base64Encode(reinterpret_cast<const unsigned char *>(credentials),
                 static_cast<int32_t>(length), encoded.data());
    encoded.resize(std::strlen(encoded.c_str()));
    *out += kAuthorizationLine;
    *out += encoded;
    *out += "\r\n";
    // The reported copy never shows the credentials, not even encoded.
    *masked += "Proxy-Authorization: Basic\r\n";
  }
  *out += "\r\n";
  *masked += "\r\n";
  return out->size() < static_cast<size_t>(kRequestTextSize);
}

// The SOCKS4 user id: the user name before the first ':' (the password is
// never sent in the clear), or "noname".
std::string Socks4UserId(const char *credentials) {
  std::string id = credentials != nullptr ? credentials : "";
  size_t colon = id.find(':');
  if (colon != std::string::npos) id.resize(colon);
  if (id.empty()) id = "noname";
  return id;
}

bool ValidSocks5Field(const std::string &field) {
  return !field.empty() && field.size() <= kSocks5FieldMax;
}

}  // namespace

int CConnection::Refuse(std::string reason) {
  proxyRefusal = std::move(reason);
  return -1;
}

// Receives exactly length bytes of a reply, of which before bytes came
// already: 0, or -1 after a socket error or a close, which the refusal then
// names.
int CConnection::ReceiveWhole(unsigned char *buffer, int length, int before) {
  const int n = ReceiveReply(this, buffer, length);
  if (n < 0) return -1;
  if (n < length) return Refuse(ClosedReply(before + n, before + length));
  return 0;
}

// Receives the first length bytes of a SOCKS reply, whose first byte must
// be version: 0, or -1 after a socket error, a close or another version,
// which the refusal then names. The version is looked at however short the
// reply: a proxy of another protocol may answer a few bytes and close.
int CConnection::ReceiveHead(unsigned char *buffer, int length, unsigned char version,
                             const char *protocol) {
  const int n = ReceiveReply(this, buffer, length);
  if (n < 0) return -1;
  if (n > 0 && buffer[0] != version) return Refuse(NotProtocol(protocol, buffer[0]));
  if (n < length) return Refuse(ClosedReply(n, length));
  return 0;
}

// The rest of a SOCKS5 CONNECT reply after its 4-byte head, by address type.
int CConnection::ReceiveSocks5BoundAddress(unsigned char addressType) {
  constexpr int kHead = 4;
  unsigned char rest[256 + 2];
  switch (addressType) {
    case 1:  // IPv4 address and port
      return ReceiveWhole(rest, 6, kHead);
    case 3: {  // a length byte, the name, the port
      unsigned char length;
      if (ReceiveWhole(&length, 1, kHead) != 0) return -1;
      return ReceiveWhole(rest, length + 2, kHead + 1);
    }
    case 4:  // IPv6 address and port
      return ReceiveWhole(rest, 18, kHead);
    default:
      return Refuse("the reply has an unknown address type " + Hex(addressType));
  }
}

int CConnection::ProxyHandshake(const char *host, int port, const char *credentials, int kind,
                                CTextSink *sink) {
  proxyRefusal.clear();
  switch (kind) {
    case kProxyNone:
    case kProxyHttp:
      return 0;
    case kProxyHttpTunnel:
      return ConnectHttpTunnel(host, port, credentials, sink);
    case kProxySocks4:
      return ConnectSocks4(host, port, credentials, sink);
    case kProxySocks5:
      return ConnectSocks5(host, port, credentials, sink);
    default:
      return Refuse("the proxy kind " + Decimal(kind) + " is unknown");
  }
}

int CConnection::ConnectHttpTunnel(const char *host, int port, const char *credentials,
                                   CTextSink *sink) {
  proxyRefusal.clear();
  if (host == nullptr) return Refuse("no target host");
  std::string request;
  std::string masked;
  if (!BuildConnectRequest(host, port, credentials, &request, &masked)) {
    return Refuse("the CONNECT request and its credentials exceed " +
                  Decimal(kRequestTextSize - 1) + " characters");
  }
  Report(sink, masked.c_str());
  if (!SendMessage(this, request)) return -1;

  CByteBuffer received;
  CByteBuffer header;
  char piece[kReplyPieceSize];
  while (ReadProxyReplyHeader(&received, &header) != 1) {
    if (received.length >= kMaxReplyHeader) {
      Report(sink, "Server response header exceeds 65536 bytes.\r\n");
      return Refuse("the reply header exceeds " + Decimal(kMaxReplyHeader) + " bytes");
    }
    int n = RecvSome(piece, kReplyPieceSize, 0);
    if (n < 0) return -1;
    if (n == 0) {
      if (received.length == 0) return Refuse(ClosedReply(0, 0));
      return Refuse("a short reply: " + Decimal(received.length) +
                    " bytes without the empty line that ends a header, then the proxy closed "
                    "the connection");
    }
    received.AppendBytes(piece, n);
  }
  Report(sink, "Server response:\r\n");
  Report(sink, header.data);
  if (received.length > 0) {
    // What came after the block belongs to no one: it is shown, then dropped.
    received.AppendBytes("\r\n", 3);
    Report(sink, received.data);
  }

  CByteBuffer version;
  CByteBuffer status;
  if (!ParseStatusLine(&header, &version, &status)) {
    return Refuse("the reply was not HTTP: " + QuotedStatusLine(header));
  }
  if (std::memcmp(status.data, "200", 3) == 0) return 0;
  Report(sink, "Server rejected CONNECT request.\r\n");
  return Refuse("the proxy answered " + QuotedStatusLine(header));
}

int CConnection::ConnectSocks4(const char *host, int port, const char *credentials,
                               CTextSink *sink) {
  proxyRefusal.clear();
  Report(sink, "Connected to SOCK4 proxy.\r\n");
  uint32_t address = 0;
  if (!TheHostCache().Resolve(host, &address)) return Refuse("the target host cannot be resolved");

  uint16_t wirePort = htons(static_cast<uint16_t>(port));
  std::string request;
  request += '\x04';  // version
  request += '\x01';  // CONNECT
  AppendRaw(&request, &wirePort, 2);
  AppendRaw(&request, &address, 4);
  request += Socks4UserId(credentials);
  request += '\0';
  if (!SendMessage(this, request)) return -1;

  // A SOCKS4 reply begins with 0; a SOCKS5-only proxy answers its own few
  // bytes and closes.
  unsigned char reply[8];
  if (ReceiveHead(reply, 8, kSocks4ReplyVersion, "SOCKS4") != 0) return -1;
  if (reply[1] != kSocks4Granted) {
    return Refuse(Answered(reply[1], Socks4Meaning(reply[1])));
  }
  return 0;
}

int CConnection::ConnectSocks5(const char *host, int port, const char *credentials,
                               CTextSink *sink) {
  proxyRefusal.clear();
  Report(sink, "Connected to SOCKS5 proxy.\r\n");
  uint32_t address = 0;
  if (!TheHostCache().Resolve(host, &address)) return Refuse("the target host cannot be resolved");

  std::string user;
  std::string password;
  const char *colon = credentials != nullptr ? std::strchr(credentials, ':') : nullptr;
  if (colon != nullptr) {
    user.assign(credentials, static_cast<size_t>(colon - credentials));
    password.assign(colon + 1);
  }

  const unsigned char offered = colon != nullptr ? kSocks5UserPassword : kSocks5NoAuthentication;
  std::string greeting = {'\x05', '\x01', static_cast<char>(offered)};
  if (!SendMessage(this, greeting)) return -1;
  unsigned char choice[2];
  if (ReceiveHead(choice, 2, kSocks5Version, "SOCKS5") != 0) return -1;
  if (choice[1] == kSocks5NoAcceptableMethods) {
    return Refuse("no acceptable methods: the proxy answered 0xff to method " +
                  std::string(Socks5MethodName(offered)));
  }
  if (choice[1] != offered) {
    return Refuse("the proxy chose method " + Hex(choice[1]) + ", which was not offered");
  }
  if (offered == kSocks5UserPassword) {
    if (!ValidSocks5Field(user) || !ValidSocks5Field(password)) {
      return Refuse("the user name and the password must each have 1 to " +
                    Decimal(kSocks5FieldMax) + " bytes");
    }
    std::string login;
    login += '\x01';
    login += static_cast<char>(user.size());
    login += user;
    login += static_cast<char>(password.size());
    login += password;
    if (!SendMessage(this, login)) return -1;
    unsigned char verdict[2];
    if (ReceiveWhole(verdict, 2, 0) != 0) return -1;
    if (verdict[0] != 1) return Refuse(NotProtocol("an RFC 1929 login reply", verdict[0]));
    if (verdict[1] != 0) return Refuse("the proxy refused the login: status " + Hex(verdict[1]));
  }

  uint16_t wirePort = htons(static_cast<uint16_t>(port));
  std::string request = {'\x05', '\x01', '\x00', '\x01'};
  AppendRaw(&request, &address, 4);
  AppendRaw(&request, &wirePort, 2);
  if (!SendMessage(this, request)) return -1;

  unsigned char head[4];
  if (ReceiveHead(head, 4, kSocks5Version, "SOCKS5") != 0) return -1;
  if (head[1] != 0) {
    return Refuse(Answered(head[1], Socks5Meaning(head[1])));
  }
  return ReceiveSocks5BoundAddress(head[3]);
}

