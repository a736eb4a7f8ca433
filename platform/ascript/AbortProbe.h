// The abort probe: how a script engine learns that the run it works for is
// being aborted. The host installs a probe for each virtual-user thread; the
// engines, and the objects scripts call, ask ThreadStopStage, which consults
// the probe of the calling thread and counts the grace a script gets.
#ifndef DULP_PLATFORM_ASCRIPT_ABORTPROBE_H
#define DULP_PLATFORM_ASCRIPT_ABORTPROBE_H
#include <cstdint>

#include "platform/StopGrace.h"
#include "platform/com/ComTypes.h"

namespace platform {

// What an object's method answers once the grace is over: the script is to
// be stopped. Each engine turns it into its own stop, which a script cannot
// catch for good.
constexpr HRESULT SCRIPT_E_RUNSTOPPED = MakeHresult(0x80040F01u);

// Answers whether the run is aborting. When it is and the probe knows since
// when, it sets *sinceMs to that moment on the AbortClockMs clock; when it
// leaves *sinceMs alone, the moment the calling thread first saw the abort
// counts. Called on the thread that installed it, often: keep it cheap.
using AbortProbe = bool (*)(void* context, int64_t* sinceMs);

// Installs the calling thread's probe (nullptr removes it) and forgets what
// the thread saw of an earlier abort. Without a probe a thread's run is never
// aborting.
void SetThreadAbortProbe(AbortProbe probe, void* context);

// Asks the calling thread's probe; false without one. *sinceMs is -1 unless
// the probe set it.
bool ProbeThreadAbort(int64_t* sinceMs);

// Where the calling thread's run stands.
enum class StopStage {
  kRunning,   // not aborting
  kGrace,     // aborting, within the grace: a script may still end by itself
  kStopping,  // aborting for kAbortGraceMs or longer: the script is to stop
};

// The stage by the calling thread's probe. The grace counts from the moment
// the probe gives, or else from the first check on this thread that saw the
// abort (a check that sees no abort forgets that moment).
StopStage ThreadStopStage();

// A monotonic clock in milliseconds: the system's monotonic clock, which the
// performance counter of platform/Clock.h reads too.
int64_t AbortClockMs();

}  // namespace platform

#endif  // DULP_PLATFORM_ASCRIPT_ABORTPROBE_H
