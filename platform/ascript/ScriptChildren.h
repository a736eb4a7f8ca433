// The child processes of a script engine's thread, as an engine sees them:
// it keeps them (KeepThreadChildren, ThreadChildOutput and
// NoteThreadChildGroup of platform/ChildProcesses.h, which this header
// brings) and ends what they left when its script ends.
#ifndef DULP_PLATFORM_ASCRIPT_SCRIPTCHILDREN_H
#define DULP_PLATFORM_ASCRIPT_SCRIPTCHILDREN_H
#include <cstdint>

#include "platform/ChildProcesses.h"

namespace platform {

// How long the children of a stopped or ended script get to end after
// SIGTERM, before SIGKILL.
inline constexpr uint32_t kChildEndGraceMs = 1000;

// Ends what the calling thread's children left: SIGTERM to every group
// noted for the thread, up to kChildEndGraceMs for them to be gone, then
// SIGKILL to those still there. The groups are then forgotten and the
// thread's children kept no more. Returns at once when no group has a
// process left. A leader that is the thread's own ended child is reaped.
void EndThreadChildren();

}  // namespace platform

#endif  // DULP_PLATFORM_ASCRIPT_SCRIPTCHILDREN_H
