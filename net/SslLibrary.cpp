// Start-up and clean-up of the SSL library, and the shared client context.
#include <openssl/ssl.h>

#include "net/CSslSession.h"

namespace {

// One context for the version-flexible client method, made at start-up.
// Every connection still runs a full handshake: no session cache, no
// tickets, so nothing is resumed across connections.
SSL_CTX *gClientContext = nullptr;

SSL_CTX *MakeClientContext() {
  SSL_CTX *context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr) return nullptr;
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(context, SSL_OP_NO_TICKET | SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Certificates are not verified: the engine measures servers under test,
  // which commonly run with self-signed certificates.
  SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
  return context;
}

}  // namespace

int InitSslLibrary(int start) {
  if (start != 0) {
    // OpenSSL 3 initialises and locks itself; no callbacks are needed.
    OPENSSL_init_ssl(0, nullptr);
    if (gClientContext == nullptr) gClientContext = MakeClientContext();
  } else if (gClientContext != nullptr) {
    SSL_CTX_free(gClientContext);
    gClientContext = nullptr;
  }
  return 1;
}

SSL_CTX *SslClientContext(int protocol) {
  if (!SslLibraryStarted()) return nullptr;
  // sslver 0 asked for SSLv2, which no longer exists: no method, no traffic.
  if (protocol != 1) return nullptr;
  return gClientContext;
}
