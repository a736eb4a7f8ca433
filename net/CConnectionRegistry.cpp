/*
 * Keeps every live connection in one set under one lock, so that an abort can reach all of them,
 * or only those of one run, by walking the set. A thread-local pointer holds the stop flag that
 * the calling thread's new connections are tied to. Unregister takes the same lock as the walks,
 * so it waits until an abort walk in progress has finished.
 */
#include "net/CConnectionRegistry.h"

#include "net/CConnection.h"

namespace {

// One per thread, nullptr until SetThreadConnectionRun names a run.
thread_local const int32_t *tConnectionRun = nullptr;

}  // namespace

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
  // Abort is called while the registry's lock is held.
  for (CConnection *connection : connections) connection->Abort();
}

void CConnectionRegistry::CloseRun(const int32_t *stopFlag) {
  // A connection with no run reports nullptr from RunStopFlag, so without this check a nullptr
  // flag would abort every connection that has no run.
  if (stopFlag == nullptr) return;
  platform::CriticalSectionLock hold(lock);
  for (CConnection *connection : connections) {
    if (connection->RunStopFlag() == stopFlag) connection->Abort();
  }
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

void SetThreadConnectionRun(const int32_t *stopFlag) { tConnectionRun = stopFlag; }

const int32_t *ThreadConnectionRun() { return tConnectionRun; }

void CloseRunConnections(const int32_t *stopFlag) { TheConnectionRegistry().CloseRun(stopFlag); }
