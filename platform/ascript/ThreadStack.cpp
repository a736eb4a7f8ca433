/*
 * Asks pthread_getattr_np for the calling thread's stack bounds and keeps the low end per thread;
 * any failing call gives 0.
 */
#include "platform/ascript/ThreadStack.h"

#include <pthread.h>

#include <cstddef>

namespace platform {

namespace {

uintptr_t LookUpStackLow() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* low = nullptr;
  size_t size = 0;
  int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  return rc == 0 ? reinterpret_cast<uintptr_t>(low) : 0;
}

}  // namespace

uintptr_t ThreadStackLow() {
  // Looked up only on the thread's first call.
  thread_local uintptr_t low = LookUpStackLow();
  return low;
}

}  // namespace platform
