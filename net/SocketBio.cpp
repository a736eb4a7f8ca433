// The BIO method that routes the library's record I/O through a
// CSslSession's transport callbacks, so every byte keeps the connection's
// waits, time-outs and abort.
#include <openssl/bio.h>

#include <mutex>

#include "net/CSslSession.h"

namespace {

BIO_METHOD *gSocketBioMethod = nullptr;
std::once_flag gSocketBioOnce;

void MakeSocketBioMethod() {
  BIO_METHOD *method = BIO_meth_new(BIO_TYPE_SOCKET, "socket");
  if (method == nullptr) return;
  BIO_meth_set_write(method, SocketBioWrite);
  BIO_meth_set_read(method, SocketBioRead);
  BIO_meth_set_ctrl(method, SocketBioCtrl);
  BIO_meth_set_create(method, SocketBioCreate);
  BIO_meth_set_destroy(method, SocketBioDestroy);
  gSocketBioMethod = method;
}

CSslSession *SessionOf(BIO *bio) { return static_cast<CSslSession *>(BIO_get_data(bio)); }

}  // namespace

BIO_METHOD *SocketBioMethod() {
  std::call_once(gSocketBioOnce, MakeSocketBioMethod);
  return gSocketBioMethod;
}

BIO *NewSocketBio() {
  BIO_METHOD *method = SocketBioMethod();
  if (method == nullptr) return nullptr;
  return BIO_new(method);
}

int SocketBioCreate(BIO *bio) {
  BIO_set_init(bio, 1);
  BIO_set_data(bio, nullptr);
  BIO_clear_flags(bio, ~0);
  return 1;
}

int SocketBioDestroy(BIO *bio) {
  if (bio == nullptr) return 0;
  if (BIO_get_shutdown(bio)) {
    BIO_set_init(bio, 0);
    BIO_clear_flags(bio, ~0);
  }
  BIO_set_data(bio, nullptr);
  return 1;
}

int SocketBioRead(BIO *bio, char *buffer, int length) {
  if (buffer == nullptr) return 0;
  CSslSession *session = SessionOf(bio);
  int n = session != nullptr ? session->TransportRead(buffer, length) : -1;
  BIO_clear_retry_flags(bio);
  if (n == -2) BIO_set_retry_read(bio);
  return n;
}

int SocketBioWrite(BIO *bio, const char *buffer, int length) {
  if (buffer == nullptr) return 0;
  CSslSession *session = SessionOf(bio);
  int n = session != nullptr ? session->TransportWrite(buffer, length) : -1;
  BIO_clear_retry_flags(bio);
  if (n == -2) BIO_set_retry_write(bio);
  return n;
}

long SocketBioCtrl(BIO *bio, int cmd, long num, void *) {
  switch (cmd) {
    case BIO_CTRL_GET_CLOSE:
      return BIO_get_shutdown(bio);
    case BIO_CTRL_SET_CLOSE:
      BIO_set_shutdown(bio, static_cast<int>(num));
      return 1;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
      return 1;
    case BIO_C_GET_FD:
      return -1;
    case BIO_CTRL_EOF: {
      // Tells the library that a read of 0 was the peer's close, so that
      // SSL_OP_IGNORE_UNEXPECTED_EOF can take it as the end of the stream.
      CSslSession *session = SessionOf(bio);
      return session != nullptr && session->TransportAtEof() ? 1 : 0;
    }
    default:
      return 0;
  }
}
