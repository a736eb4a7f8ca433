// CSslSession: one SSL/TLS client session over a CConnection's raw socket
// functions, reached through a BIO method of our own.
#ifndef DULP_NET_CSSLSESSION_H
#define DULP_NET_CSSLSESSION_H

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "net/CConnection.h"
#include "net/SslFailure.h"
#include "net/TlsRecordCursor.h"

class CSslSession {
 public:
  CSslSession(void *user, SslTransportFn readFn, SslTransportFn writeFn);
  ~CSslSession();
  CSslSession(const CSslSession &) = delete;
  CSslSession &operator=(const CSslSession &) = delete;

  // The client handshake; 1 on success, 0 on failure (nothing kept then).
  // A handshake that the peer's close ends sets the last socket error to
  // WSAEDISCON.
  int Connect(int protocol);
  // SSL_read / SSL_write; -1 without a session. Read gives 0 only for the
  // end of the stream: the server's close_notify, or its close between two
  // records (many servers close without close_notify). A close inside a
  // record, an alert and a record the library refuses give -1, and so does a
  // failed transport.
  int Read(char *buffer, int length);
  int Write(const char *buffer, int length);
  // Why the last failed Connect, Read or Write failed when TLS itself is the
  // cause; kSslNoFailure when the transport failed (the last socket error
  // names it then).
  const SslFailure &Failure() const { return failure; }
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
  // Sorts out a result of 0 or less of SSL_read or SSL_write into the
  // result Read or Write gives, and keeps the failure; clears the library's
  // error queue. refused words what the library refused ("a TLS record
  // could not be read").
  int Failed(int result, const char *refused);
  // Keeps why the handshake failed with result: what the library refused,
  // a record cut short by the peer's close, or the close itself (the last
  // socket error WSAEDISCON then).
  void HandshakeFailed(SSL *session, int result);
  void CutRecord();
  // The failure that the library's error queue names (a received alert, or
  // what it refused), after the queue's SSL_ERROR_SSL; empties the queue.
  void TakeQueuedFailure(const char *refused);

  SslTransportFn readFn;
  SslTransportFn writeFn;
  void *user;
  SSL *ssl;
  bool transportEof;
  // The framing of the bytes read from the peer, for its close.
  TlsRecordCursor records;
  SslFailure failure;
};

// Creates a session and runs its handshake; NULL on failure. When failure
// is given, it gets the session's failure (kSslNoFailure when the
// transport failed).
CSslSession *CreateSslSession(int protocol, void *user, SslTransportFn readFn,
                              SslTransportFn writeFn, SslFailure *failure = nullptr);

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
