#include "platform/ascript/AbortProbe.h"

#include <time.h>

namespace platform {

namespace {

struct ThreadProbe {
  AbortProbe probe = nullptr;
  void* context = nullptr;
};
thread_local ThreadProbe threadProbe;

}  // namespace

void SetThreadAbortProbe(AbortProbe probe, void* context) {
  threadProbe.probe = probe;
  threadProbe.context = probe != nullptr ? context : nullptr;
}

bool ProbeThreadAbort(int64_t* sinceMs) {
  *sinceMs = -1;
  if (threadProbe.probe == nullptr) return false;
  return threadProbe.probe(threadProbe.context, sinceMs);
}

int64_t AbortClockMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
