// The connection of one request or redirect follow-up, held while the
// exchange runs: given back to the user's keep-alive slot exactly once, and
// closed first when the request ends early (a failed set-up or an exception
// never leaves a half-used connection for reuse).
#ifndef DULP_VUSER_TAKENCONNECTION_H
#define DULP_VUSER_TAKENCONNECTION_H

#include "net/CConnection.h"
#include "vuser/CSession.h"
#include "vuser/ConnectionRoute.h"

class TakenConnection {
 public:
  TakenConnection(CSession& user, CConnection* connection, const ConnectionRoute& route)
      : user_(user), connection_(connection), route_(route) {}
  ~TakenConnection() { Drop(); }
  TakenConnection(const TakenConnection&) = delete;
  TakenConnection& operator=(const TakenConnection&) = delete;

  CConnection* get() const { return connection_; }

  // The exchange is over: the connection goes back (kept when still open).
  void Release() {
    if (connection_ == nullptr) return;
    CConnection* c = connection_;
    connection_ = nullptr;
    user_.ReleaseConnection(c, route_);
  }

  // Closes and gives back the connection held so far, then holds fresh.
  void Replace(CConnection* fresh) {
    Drop();
    connection_ = fresh;
  }

  // Closed, then given back: never kept for reuse.
  void Drop() {
    if (connection_ == nullptr) return;
    connection_->Close();
    Release();
  }

 private:
  CSession& user_;
  CConnection* connection_;
  ConnectionRoute route_;
};

#endif  // DULP_VUSER_TAKENCONNECTION_H
