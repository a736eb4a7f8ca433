// CSslSession: one SSL/TLS client session over a CConnection's raw socket
// functions, reached through a BIO method of our own.
#ifndef DULP_NET_CSSLSESSION_H
#define DULP_NET_CSSLSESSION_H

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "net/CConnection.h"

class CSslSession {
 public:
  CSslSession(void *user, SslTransportFn readFn, SslTransportFn writeFn);
  ~CSslSession();
  CSslSession(const CSslSession &) = delete;
  CSslSession &operator=(const CSslSession &) = delete;

  // The client handshake; 1 on success, 0 on failure (nothing kept then).
  int Connect(int protocol);
  // SSL_read / SSL_write; -1 without a session. 0 or less: closed or failed.
  int Read(char *buffer, int length);
  int Write(const char *buffer, int length);
  // Sends the close notification, then frees.
  void Shutdown();
  // Frees without traffic.
  void Free();

  // The raw transport, for the BIO: -1 when no callback is set.
  int TransportRead(char *buffer, int length);
  int TransportWrite(const char *buffer, int length);
  // Set once a transport read saw the peer close: the BIO then reports EOF.
  bool TransportAtEof() const { return transportEof; }

  SSL *Handle() const { return ssl; }

 private:
  SslTransportFn readFn;
  SslTransportFn writeFn;
  void *user;
  SSL *ssl;
  bool transportEof;
};

// Creates a session and runs its handshake; NULL on failure.
CSslSession *CreateSslSession(int protocol, void *user, SslTransportFn readFn,
                              SslTransportFn writeFn);

// The BIO method whose read and write go to a CSslSession's transport.
BIO_METHOD *SocketBioMethod();
BIO *NewSocketBio();
int SocketBioCreate(BIO *bio);
int SocketBioDestroy(BIO *bio);
int SocketBioRead(BIO *bio, char *buffer, int length);
int SocketBioWrite(BIO *bio, const char *buffer, int length);
long SocketBioCtrl(BIO *bio, int cmd, long num, void *ptr);

// Library start-up (start != 0) and clean-up (start == 0); returns 1.
int InitSslLibrary(int start);
// The shared client context for an sslver protocol, or NULL when there is
// none (no SSLv2 exists any more; other values are invalid).
SSL_CTX *SslClientContext(int protocol);
// True between the start-up and the clean-up of the process-wide objects.
bool SslLibraryStarted();

#endif  // DULP_NET_CSSLSESSION_H
