// The abort probe: how a script engine learns that the run it works for is
// being aborted. The host installs a probe for each virtual-user thread; the
// engines ask CActiveScriptBase::CheckAbort, which consults the probe of the
// calling thread.
#pragma once

#include <cstdint>

namespace platform {

// How long a run must have been aborting before a script still running is
// stopped: the grace a script gets to notice the abort and end by itself.
constexpr int64_t kAbortGraceMs = 2000;

// Answers whether the run is aborting. When it is and the probe knows since
// when, it sets *sinceMs to that moment on the AbortClockMs clock; when it
// leaves *sinceMs alone, the moment the check first saw the abort counts.
// Called on the thread that installed it, often: keep it cheap.
using AbortProbe = bool (*)(void* context, int64_t* sinceMs);

// Installs the calling thread's probe (nullptr removes it). Without a probe a
// thread's run is never aborting.
void SetThreadAbortProbe(AbortProbe probe, void* context);

// Asks the calling thread's probe; false without one. *sinceMs is -1 unless
// the probe set it.
bool ProbeThreadAbort(int64_t* sinceMs);

// A monotonic clock in milliseconds.
int64_t AbortClockMs();

}  // namespace platform
