#include "net/CSslSession.h"

#include <openssl/err.h>

CSslSession::CSslSession(void *userArg, SslTransportFn readCallback, SslTransportFn writeCallback)
    : readFn(readCallback), writeFn(writeCallback), user(userArg), ssl(nullptr),
      transportEof(false) {}

CSslSession::~CSslSession() { Shutdown(); }

int CSslSession::Connect(int protocol) {
  SSL_CTX *context = SslClientContext(protocol);
  if (context == nullptr) return 0;
  SSL *session = SSL_new(context);
  if (session == nullptr) {
    ERR_clear_error();
    return 0;
  }
  BIO *bio = NewSocketBio();
  if (bio == nullptr) {
    SSL_free(session);
    ERR_clear_error();
    return 0;
  }
  BIO_set_data(bio, this);
  SSL_set_bio(session, bio, bio);
  transportEof = false;
  if (SSL_connect(session) <= 0) {
    BIO_set_data(bio, nullptr);
    SSL_free(session);
    // A failed handshake is reported by the caller in its own words; the
    // library's queue would only carry the failure into the next call.
    ERR_clear_error();
    return 0;
  }
  ssl = session;
  return 1;
}

int CSslSession::Read(char *buffer, int length) {
  if (ssl == nullptr) return -1;
  return SSL_read(ssl, buffer, length);
}

int CSslSession::Write(const char *buffer, int length) {
  if (ssl == nullptr) return -1;
  return SSL_write(ssl, buffer, length);
}

void CSslSession::Shutdown() {
  if (ssl == nullptr) return;
  SSL_shutdown(ssl);
  Free();
}

void CSslSession::Free() {
  if (ssl == nullptr) return;
  BIO *bio = SSL_get_rbio(ssl);
  if (bio != nullptr) BIO_set_data(bio, nullptr);
  // The context is shared; SSL_free drops this session's reference to it,
  // and frees the BIO with the session.
  SSL_free(ssl);
  ssl = nullptr;
  ERR_clear_error();
}

int CSslSession::TransportRead(char *buffer, int length) {
  if (readFn == nullptr) return -1;
  int n = readFn(user, buffer, length);
  if (n == 0) transportEof = true;
  return n;
}

int CSslSession::TransportWrite(const char *buffer, int length) {
  if (writeFn == nullptr) return -1;
  // The callback type is shared with reads; writes never change the bytes.
  return writeFn(user, const_cast<char *>(buffer), length);
}

CSslSession *CreateSslSession(int protocol, void *user, SslTransportFn readFn,
                              SslTransportFn writeFn) {
  CSslSession *session = new CSslSession(user, readFn, writeFn);
  if (session->Connect(protocol) != 1) {
    delete session;
    return nullptr;
  }
  return session;
}
