#include "net/CSslSession.h"

#include <openssl/err.h>

#include <string>

#include "platform/Sockets.h"

namespace {

// Alert codes take one byte; the library reports a received alert as its
// code past SSL_AD_REASON_OFFSET.
constexpr int kAlertCodes = 256;

// The entry of the library's error queue that tells what happened: the
// first of the SSL library, else the first. 0 for an empty queue. Empties
// the queue.
unsigned long TakeTellingError() {
  unsigned long chosen = 0;
  for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
    if (chosen == 0 || (ERR_GET_LIB(chosen) != ERR_LIB_SSL && ERR_GET_LIB(e) == ERR_LIB_SSL)) {
      chosen = e;
    }
  }
  return chosen;
}

}  // namespace

CSslSession::CSslSession(void *userArg, SslTransportFn readCallback, SslTransportFn writeCallback)
    : readFn(readCallback), writeFn(writeCallback), user(userArg), ssl(nullptr),
      transportEof(false) {}

CSslSession::~CSslSession() { Shutdown(); }

int CSslSession::Connect(int protocol) {
  failure.Clear();
  SSL_CTX *context = SslClientContext(protocol);
  if (context == nullptr) {
    failure.kind = kSslNoMethod;
    failure.text = "sslver " + std::to_string(protocol) + " names no protocol on offer";
    return 0;
  }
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
  records.Reset();
  const int rc = SSL_connect(session);
  if (rc <= 0) {
    HandshakeFailed(session, rc);
    BIO_set_data(bio, nullptr);
    SSL_free(session);
    // The library's queue would only carry the failure into the next call.
    ERR_clear_error();
    return 0;
  }
  ssl = session;
  return 1;
}

void CSslSession::HandshakeFailed(SSL *session, int result) {
  if (SSL_get_error(session, result) == SSL_ERROR_SSL) {
    TakeQueuedFailure("the TLS handshake failed");
  }
  // The peer's close ended the handshake, unless it sent an alert first.
  if (!transportEof || failure.kind == kSslAlert) return;
  failure.Clear();
  if (records.AtRecordEdge()) {
    platform::SetLastSocketError(platform::kWsaEdiscon);
  } else {
    CutRecord();
  }
}

void CSslSession::CutRecord() {
  failure.kind = kSslRecordCut;
  failure.text = "the TLS record was cut short";
}

int CSslSession::Read(char *buffer, int length) {
  if (ssl == nullptr) return -1;
  const int n = SSL_read(ssl, buffer, length);
  return n > 0 ? n : Failed(n, "a TLS record could not be read");
}

int CSslSession::Write(const char *buffer, int length) {
  if (ssl == nullptr) return -1;
  const int n = SSL_write(ssl, buffer, length);
  return n > 0 ? n : Failed(n, "a TLS record could not be sent");
}

int CSslSession::Failed(int result, const char *refused) {
  failure.Clear();
  const int error = SSL_get_error(ssl, result);
  if (error == SSL_ERROR_SSL) {
    TakeQueuedFailure(refused);
    return -1;
  }
  ERR_clear_error();
  // The library takes the peer's close as the end of the stream (the
  // context ignores a missing close_notify): only the framing of what came
  // tells whether the last record was whole.
  const bool peerClosed =
      error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && transportEof);
  if (!peerClosed) return result < 0 ? result : -1;
  if (!transportEof || records.AtRecordEdge()) return 0;
  CutRecord();
  return -1;
}

void CSslSession::TakeQueuedFailure(const char *refused) {
  const unsigned long error = TakeTellingError();
  const int reason = ERR_GET_REASON(error);
  if (ERR_GET_LIB(error) == ERR_LIB_SSL && reason > SSL_AD_REASON_OFFSET &&
      reason < SSL_AD_REASON_OFFSET + kAlertCodes) {
    const int alert = reason - SSL_AD_REASON_OFFSET;
    failure.kind = kSslAlert;
    failure.text = std::string("the server sent the TLS alert ") +
                   SSL_alert_desc_string_long(alert) + " (" + std::to_string(alert) + ")";
    return;
  }
  const char *why = error != 0 ? ERR_reason_error_string(error) : nullptr;
  failure.kind = kSslRefused;
  failure.text = std::string(refused) + " (" + (why != nullptr ? why : "no reason given") + ")";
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
  if (n > 0) records.Advance(buffer, n);
  return n;
}

int CSslSession::TransportWrite(const char *buffer, int length) {
  if (writeFn == nullptr) return -1;
  // The callback type is shared with reads; writes never change the bytes.
  return writeFn(user, const_cast<char *>(buffer), length);
}

CSslSession *CreateSslSession(int protocol, void *user, SslTransportFn readFn,
                              SslTransportFn writeFn, SslFailure *failure) {
  CSslSession *session = new CSslSession(user, readFn, writeFn);
  if (session->Connect(protocol) != 1) {
    if (failure != nullptr) *failure = session->Failure();
    delete session;
    return nullptr;
  }
  return session;
}
