// CConnectionRegistry: every CConnection that exists, so that an abort can
// end all their transfers at once.
#ifndef DULP_NET_CCONNECTIONREGISTRY_H
#define DULP_NET_CCONNECTIONREGISTRY_H

#include <cstdint>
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
  // The same for the connections of the run with that stop flag only.
  void CloseRun(const int32_t *stopFlag);
  int Count();

 private:
  std::set<CConnection *> connections;
  platform::CriticalSection lock;
};

// The process-wide registry.
CConnectionRegistry &TheConnectionRegistry();

void RegisterConnection(CConnection *connection);
void UnregisterConnection(CConnection *connection);
// Aborts every live connection of the process, whatever run it serves.
void CloseAllConnections();

// Names the run that connections made on the calling thread from now on
// work for, by the run's stop flag (non-zero once the run is stopping);
// nullptr names none. A virtual user's thread names its run when it begins.
void SetThreadConnectionRun(const int32_t *stopFlag);
const int32_t *ThreadConnectionRun();

// Aborts every live connection of the run with that stop flag; called when
// the run is stopped (AbortRun or its time limit), after the flag was set,
// from whatever thread stops it. Connections of other runs go on.
void CloseRunConnections(const int32_t *stopFlag);

#endif  // DULP_NET_CCONNECTIONREGISTRY_H
