// libFuzzer target over the response reader: the status line, the header
// blocks with their interim responses, Content-Length, the chunked decoder
// and close-delimited bodies, read by CSession::SendAndReceive from a real
// socket. The first byte picks the timing mode and keep-alive; the rest is
// what the server sends before it closes. The response that was read then
// goes through the header walk (cookies and Location), as a page request
// would do with it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "net/CConnection.h"
#include "net/fuzz/LoopbackPair.h"
#include "vuser/CSession.h"

namespace {

const char kRequest[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  static CTestSet* settings = new CTestSet();
  settings->timingmode = data[0] & 0x0F;
  settings->round = (data[0] & 0x20) != 0 ? 10 : 0;
  CSession user;
  user.testSet = settings;
  CConnection connection(1);
  fuzztest::LoopbackPair pair(connection);
  pair.SendAndEnd(data + 1, size - 1);
  const int32_t keepAlive = (data[0] & 0x10) != 0 ? 1 : 0;
  const int32_t result = user.SendAndReceive(&connection, kRequest,
                                             static_cast<int32_t>(sizeof kRequest - 1), keepAlive);
  if (result >= 0) {
    const char* location = nullptr;
    int32_t length = 0;
    const char* body = user.ParseResponseHeaders(user.response, &location, &length);
    if (body < user.response || body > user.response + DynBufLength(user.response)) __builtin_trap();
    DynBufClear(user.request);
    user.AppendCookieHeader(true);
  }
  connection.Close();
  return 0;
}
