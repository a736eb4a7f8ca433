/*
 * Keeps each thread's abort probe in thread-local storage and turns its answer into a stop stage:
 * the moment the probe gives, or else the first moment this thread saw the abort, is measured
 * against the grace on a monotonic millisecond clock.
 */
#include "platform/ascript/AbortProbe.h"

#include <time.h>

namespace platform {

namespace {

struct ThreadProbe {
  AbortProbe probe = nullptr;
  void* context = nullptr;
  int64_t firstSeenMs = -1;  // when a check on this thread first saw the abort
};
thread_local ThreadProbe threadProbe;

}  // namespace

void SetThreadAbortProbe(AbortProbe probe, void* context) {
  threadProbe.probe = probe;
  threadProbe.context = probe != nullptr ? context : nullptr;
  threadProbe.firstSeenMs = -1;
}

bool ProbeThreadAbort(int64_t* sinceMs) {
  *sinceMs = -1;
  if (threadProbe.probe == nullptr) return false;
  return threadProbe.probe(threadProbe.context, sinceMs);
}

StopStage ThreadStopStage() {
  int64_t since;
  if (!ProbeThreadAbort(&since)) {
    threadProbe.firstSeenMs = -1;
    return StopStage::kRunning;
  }
  const int64_t now = AbortClockMs();
  // For example, with no moment from the probe and the abort first seen at 5000, a check at 7000
  // is 2000 past it, which reaches the grace and gives kStopping.
  if (since < 0) {
    if (threadProbe.firstSeenMs < 0) threadProbe.firstSeenMs = now;
    since = threadProbe.firstSeenMs;
  }
  return now - since >= kAbortGraceMs ? StopStage::kStopping : StopStage::kGrace;
}

int64_t AbortClockMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
