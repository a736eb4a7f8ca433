// SslFailure: why a TLS handshake or transfer failed when TLS itself, not the
// socket, is the cause, in words a failure line can carry.
#ifndef DULP_NET_SSLFAILURE_H
#define DULP_NET_SSLFAILURE_H

#include <cstdint>
#include <string>

enum SslFailureKind : int32_t {
  // No TLS failure: the call succeeded, or its transport failed, which the
  // last socket error then names.
  kSslNoFailure = 0,
  // The peer closed the connection inside a record: what it sent last
  // cannot be whole. "the TLS record was cut short"
  kSslRecordCut = 1,
  // The server sent a fatal alert. "the server sent the TLS alert bad
  // record mac (20)"
  kSslAlert = 2,
  // The library refused what came, with its reason. "a TLS record could not
  // be read (wrong version number)", "the TLS handshake failed (...)"
  kSslRefused = 3,
  // The sslver setting names no protocol on offer; nothing was sent.
  kSslNoMethod = 4,
};

struct SslFailure {
  SslFailureKind kind = kSslNoFailure;
  std::string text;  // empty for kSslNoFailure

  void Clear() {
    kind = kSslNoFailure;
    text.clear();
  }
};

#endif  // DULP_NET_SSLFAILURE_H
