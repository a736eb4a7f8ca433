/*
 * Maps the Winsock-style error numbers reported by the sockets layer to short readable names by
 * scanning a constant table in order. Any number missing from the table gets a generic text. The
 * table is never written, so lookups from many threads need no lock.
 */
#include "platform/SocketErrors.h"

#include "platform/Sockets.h"

namespace platform {

namespace {

// One table row: an error number and its name, which is a string literal with static storage.
struct ErrorName {
  int32_t error;
  const char* name;
};

constexpr ErrorName kNames[] = {
    {kWsaEintr, "interrupted"},
    {kWsaEbadf, "bad socket handle"},
    {kWsaEacces, "permission denied"},
    {kWsaEfault, "bad address"},
    {kWsaEinval, "invalid argument"},
    {kWsaEmfile, "too many open sockets"},
    {kWsaEwouldblock, "would block"},
    {kWsaEinprogress, "operation in progress"},
    {kWsaEalready, "operation already in progress"},
    {kWsaEnotsock, "not a socket"},
    {kWsaEdestaddrreq, "destination address required"},
    {kWsaEmsgsize, "message too long"},
    {kWsaEprototype, "wrong protocol type"},
    {kWsaEnoprotoopt, "bad protocol option"},
    {kWsaEprotonosupport, "protocol not supported"},
    {kWsaEsocktnosupport, "socket type not supported"},
    {kWsaEopnotsupp, "operation not supported"},
    {kWsaEpfnosupport, "protocol family not supported"},
    {kWsaEafnosupport, "address family not supported"},
    {kWsaEaddrinuse, "address in use"},
    {kWsaEaddrnotavail, "address not available"},
    {kWsaEnetdown, "network down"},
    {kWsaEnetunreach, "network unreachable"},
    {kWsaEnetreset, "network reset"},
    {kWsaEconnaborted, "connection aborted"},
    {kWsaEconnreset, "connection reset"},
    {kWsaEnobufs, "no buffer space"},
    {kWsaEisconn, "already connected"},
    {kWsaEnotconn, "not connected"},
    {kWsaEshutdown, "socket shut down"},
    {kWsaEtoomanyrefs, "too many references"},
    {kWsaEtimedout, "timed out"},
    {kWsaEconnrefused, "connection refused"},
    {kWsaEloop, "too many symbolic links"},
    {kWsaEnametoolong, "name too long"},
    {kWsaEhostdown, "host down"},
    {kWsaEhostunreach, "host unreachable"},
    {kWsaEnotempty, "directory not empty"},
    {kWsaEproclim, "too many processes"},
    {kWsaEusers, "too many users"},
    {kWsaEdquot, "disk quota exceeded"},
    {kWsaEstale, "stale handle"},
    {kWsaEremote, "object is remote"},
    {kWsaEdiscon, "closed by the peer"},
    {kWsaNotInitialised, "sockets not started"},
};

}  // namespace

// The scan is linear and returns the first matching row, so if two constants share a value the
// earlier row's name wins. The returned pointer must never be freed.
const char* SocketErrorName(int32_t error) {
  for (const ErrorName& entry : kNames) {
    if (entry.error == error) return entry.name;
  }
  return "socket error";
}

}  // namespace platform
