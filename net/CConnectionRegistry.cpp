#include "net/CConnectionRegistry.h"

#include "net/CConnection.h"

void CConnectionRegistry::Register(CConnection *connection) {
  if (connection == nullptr) return;
  platform::CriticalSectionLock hold(lock);
  connections.insert(connection);
}

void CConnectionRegistry::Unregister(CConnection *connection) {
  if (connection == nullptr) return;
  platform::CriticalSectionLock hold(lock);
  connections.erase(connection);
}

void CConnectionRegistry::CloseAll() {
  platform::CriticalSectionLock hold(lock);
  for (CConnection *connection : connections) connection->Abort();
}

int CConnectionRegistry::Count() {
  platform::CriticalSectionLock hold(lock);
  return static_cast<int>(connections.size());
}

void RegisterConnection(CConnection *connection) { TheConnectionRegistry().Register(connection); }

void UnregisterConnection(CConnection *connection) {
  TheConnectionRegistry().Unregister(connection);
}

void CloseAllConnections() { TheConnectionRegistry().CloseAll(); }
