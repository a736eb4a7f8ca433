// Names of the Winsock error numbers that the sockets layer reports, for
// the lines that show a socket error to a person (the per-user log, the
// host's failure notices). Thread-safe: the names are constant texts.
#ifndef DULP_PLATFORM_SOCKETERRORS_H
#define DULP_PLATFORM_SOCKETERRORS_H

#include <cstdint>

namespace platform {

// A short lower-case name ("connection refused" for 10061), or "socket
// error" for a number without a name of its own. Never NULL.
const char* SocketErrorName(int32_t error);

}  // namespace platform

#endif  // DULP_PLATFORM_SOCKETERRORS_H
