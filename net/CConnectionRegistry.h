// CConnectionRegistry: every CConnection that exists, so that an abort can
// end all their transfers at once.
#ifndef DULP_NET_CCONNECTIONREGISTRY_H
#define DULP_NET_CCONNECTIONREGISTRY_H

#include <set>

#include "platform/Threads.h"

class CConnection;

class CConnectionRegistry {
 public:
  CConnectionRegistry() = default;
  ~CConnectionRegistry() = default;
  CConnectionRegistry(const CConnectionRegistry &) = delete;
  CConnectionRegistry &operator=(const CConnectionRegistry &) = delete;

  // NULL is ignored.
  void Register(CConnection *connection);
  void Unregister(CConnection *connection);
  // Aborts every registered connection, in pointer order, under the lock:
  // no connection can be destroyed during the walk.
  void CloseAll();
  int Count();

 private:
  std::set<CConnection *> connections;
  platform::CriticalSection lock;
};

// The process-wide registry.
CConnectionRegistry &TheConnectionRegistry();

void RegisterConnection(CConnection *connection);
void UnregisterConnection(CConnection *connection);
// Aborts every live connection of the process; called by AbortRun from
// whatever thread the host uses.
void CloseAllConnections();

#endif  // DULP_NET_CCONNECTIONREGISTRY_H
