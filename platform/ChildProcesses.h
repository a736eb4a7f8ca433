// The child processes of the engine's threads: the signals they start with,
// and the signals they get when the thread that started them is stopped.
//
// A host may take SIGINT and SIGTERM on a thread of its own and block them in
// every other thread, the engine's included. A child forked by such a thread
// would inherit that mask and never see the signals a shell's child gets.
#ifndef DULP_PLATFORM_CHILDPROCESSES_H
#define DULP_PLATFORM_CHILDPROCESSES_H

#include <cstdint>

namespace platform {

// Makes every child that the calling thread forks from now on start with
// SIGINT and SIGTERM unblocked, whatever the thread blocks itself. A
// virtual user's thread asks for this when it begins.
void UnblockStopSignalsInChildren();

// Sends `signal` to every child process that the thread with that
// identifier (GetCurrentThreadId on it) started and that is still its child,
// and to their descendants (a shell's commands): listed first, then
// signalled. Returns how many were signalled; 0 also where the system cannot
// list a thread's children.
int32_t SignalThreadChildren(uint32_t threadId, int signal);

}  // namespace platform

#endif  // DULP_PLATFORM_CHILDPROCESSES_H
