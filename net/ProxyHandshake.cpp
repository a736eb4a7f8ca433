// The proxy handshakes of CConnection: HTTP CONNECT, SOCKS4 and SOCKS5.
// They use only the raw transfer functions, before any SSL and without
// throttling. A failing raw function has already closed the socket; a reply
// that fails its check leaves the socket to the caller.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Base64.h"
#include "foundation/CByteBuffer.h"
#include "foundation/CharClass.h"
#include "net/CConnection.h"
#include "net/CHostCache.h"
#include "net/ProxyReply.h"

namespace {

constexpr int kRequestTextSize = 256;       // the CONNECT request, NUL included
constexpr int kReplyPieceSize = 256;        // one receive of the CONNECT reply
constexpr int32_t kMaxReplyHeader = 65536;  // a reply header block never larger
constexpr char kAuthorizationLine[] = "Proxy-Authorization: Basic ";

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

// Receives exactly length bytes; a shorter reply fails, and bytes that never
// arrived are never looked at.
bool ReceiveExactly(CConnection *connection, unsigned char *buffer, int length) {
  return connection->RecvAll(reinterpret_cast<char *>(buffer), length, 0) == length;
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
  return !field.empty() && field.size() <= 255;
}

// The rest of a SOCKS5 CONNECT reply after its 4-byte head, by address type.
bool ReceiveSocks5BoundAddress(CConnection *connection, unsigned char addressType) {
  unsigned char rest[256 + 2];
  switch (addressType) {
    case 1:  // IPv4 address and port
      return ReceiveExactly(connection, rest, 6);
    case 3: {  // a length byte, the name, the port
      unsigned char length;
      if (!ReceiveExactly(connection, &length, 1)) return false;
      return ReceiveExactly(connection, rest, length + 2);
    }
    case 4:  // IPv6 address and port
      return ReceiveExactly(connection, rest, 18);
    default:
      return false;
  }
}

}  // namespace

int CConnection::ProxyHandshake(const char *host, int port, const char *credentials, int kind,
                                CTextSink *sink) {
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
      return -1;
  }
}

int CConnection::ConnectHttpTunnel(const char *host, int port, const char *credentials,
                                   CTextSink *sink) {
  if (host == nullptr) return -1;
  std::string request;
  std::string masked;
  if (!BuildConnectRequest(host, port, credentials, &request, &masked)) return -1;
  Report(sink, masked.c_str());
  if (!SendMessage(this, request)) return -1;

  CByteBuffer received;
  CByteBuffer header;
  char piece[kReplyPieceSize];
  while (ReadProxyReplyHeader(&received, &header) != 1) {
    if (received.length >= kMaxReplyHeader) {
      Report(sink, "Server response header exceeds 65536 bytes.\r\n");
      return -1;
    }
    int n = RecvSome(piece, kReplyPieceSize, 0);
    if (n <= 0) return -1;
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
  if (!ParseStatusLine(&header, &version, &status)) return -1;
  if (std::memcmp(status.data, "200", 3) == 0) return 0;
  Report(sink, "Server rejected CONNECT request.\r\n");
  return -1;
}

int CConnection::ConnectSocks4(const char *host, int port, const char *credentials,
                               CTextSink *sink) {
  Report(sink, "Connected to SOCK4 proxy.\r\n");
  uint32_t address = 0;
  if (!TheHostCache().Resolve(host, &address)) return -1;

  uint16_t wirePort = htons(static_cast<uint16_t>(port));
  std::string request;
  request += '\x04';  // version
  request += '\x01';  // CONNECT
  AppendRaw(&request, &wirePort, 2);
  AppendRaw(&request, &address, 4);
  request += Socks4UserId(credentials);
  request += '\0';
  if (!SendMessage(this, request)) return -1;

  unsigned char reply[8];
  if (!ReceiveExactly(this, reply, 8)) return -1;
  if (reply[0] != 0 || reply[1] != 90) return -1;
  return 0;
}

int CConnection::ConnectSocks5(const char *host, int port, const char *credentials,
                               CTextSink *sink) {
  Report(sink, "Connected to SOCKS5 proxy.\r\n");
  uint32_t address = 0;
  if (!TheHostCache().Resolve(host, &address)) return -1;

  std::string user;
  std::string password;
  const char *colon = credentials != nullptr ? std::strchr(credentials, ':') : nullptr;
  if (colon != nullptr) {
    user.assign(credentials, static_cast<size_t>(colon - credentials));
    password.assign(colon + 1);
  }

  std::string greeting = {'\x05', '\x01', colon != nullptr ? '\x02' : '\x00'};
  if (!SendMessage(this, greeting)) return -1;
  unsigned char choice[2];
  if (!ReceiveExactly(this, choice, 2)) return -1;
  if (choice[0] != 5) return -1;
  if (choice[1] == 2) {
    if (!ValidSocks5Field(user) || !ValidSocks5Field(password)) return -1;
    std::string login;
    login += '\x01';
    login += static_cast<char>(user.size());
    login += user;
    login += static_cast<char>(password.size());
    login += password;
    if (!SendMessage(this, login)) return -1;
    unsigned char verdict[2];
    if (!ReceiveExactly(this, verdict, 2)) return -1;
    if (verdict[0] != 1 || verdict[1] != 0) return -1;
  } else if (choice[1] != 0) {
    return -1;
  }

  uint16_t wirePort = htons(static_cast<uint16_t>(port));
  std::string request = {'\x05', '\x01', '\x00', '\x01'};
  AppendRaw(&request, &address, 4);
  AppendRaw(&request, &wirePort, 2);
  if (!SendMessage(this, request)) return -1;

  unsigned char head[4];
  if (!ReceiveExactly(this, head, 4)) return -1;
  if (head[0] != 5 || head[1] != 0) return -1;
  return ReceiveSocks5BoundAddress(this, head[3]) ? 0 : -1;
}
