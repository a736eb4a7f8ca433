// Names of the Winsock error numbers in the lines people read.
#include <gtest/gtest.h>

#include <string>

#include "platform/SocketErrors.h"
#include "platform/Sockets.h"

namespace {

// Each named number has its own phrase; zero, a negative number and an unknown number all fall
// back to "socket error".
TEST(SocketErrorName, NamesTheNumbersTheSocketsLayerReports) {
  const struct {
    int32_t error;
    const char* name;
  } cases[] = {
      {platform::kWsaEconnrefused, "connection refused"},
      {platform::kWsaEtimedout, "timed out"},
      {platform::kWsaEconnreset, "connection reset"},
      {platform::kWsaEconnaborted, "connection aborted"},
      {platform::kWsaEhostunreach, "host unreachable"},
      {platform::kWsaEaddrnotavail, "address not available"},
      {0, "socket error"},
      {-10061, "socket error"},
      {99999, "socket error"},
  };
  // The number is streamed so that a failure shows which case failed.
  for (const auto& c : cases) EXPECT_STREQ(platform::SocketErrorName(c.error), c.name) << c.error;
}

}  // namespace
