// libFuzzer target over the proxy replies: the CONNECT status line and
// header block, the SOCKS4 reply and the SOCKS5 method choice, login verdict
// and connect reply with its bound address. The first byte picks the
// handshake and whether credentials are offered; the rest is what the proxy
// sends, followed by its close. A refusal, which messages and logs show,
// never carries a control byte, invalid UTF-8 or an unbounded part of the
// reply.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/CByteBuffer.h"
#include "foundation/PrintableText.h"
#include "net/CConnection.h"
#include "net/fuzz/LoopbackPair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  static const int kKinds[] = {kProxyHttpTunnel, kProxySocks4, kProxySocks5};
  const int kind = kKinds[data[0] % 3];
  const char* credentials = (data[0] & 0x10) != 0 ? "user:secret" : "";
  CConnection connection(1);
  fuzztest::LoopbackPair pair(connection);
  pair.SendAndEnd(data + 1, size - 1);
  CTextBuffer notes;
  connection.ProxyHandshake("127.0.0.1", 443, credentials, kind, &notes);
  const std::string& refusal = connection.ProxyRefusal();
  if (refusal.size() > 1024) __builtin_trap();
  // Escaped text is left as it is by a second pass: no control byte, no C1
  // control and no byte outside valid UTF-8 remains.
  if (PrintableText(refusal) != refusal) __builtin_trap();
  connection.Close();
  return 0;
}
