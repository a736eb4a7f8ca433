// The child processes of the engine's threads: the signals they start with,
// the process groups they lead, where they write, and the signals they get
// when the thread that started them is stopped or ends.
//
// A host may take SIGINT, SIGTERM, SIGHUP and SIGQUIT (the stop signals) on a thread
// of its own and block them in every other thread, the engine's included. A child forked by such a thread
// would inherit that mask and never see the signals a shell's child gets.
//
// A thread that keeps its children (KeepThreadChildren) has each of them
// lead a process group of its own, and notes the group: what the child
// starts in turn (a shell's background command) stays in it after the child
// has ended, and is reached through it.
#ifndef DULP_PLATFORM_CHILDPROCESSES_H
#define DULP_PLATFORM_CHILDPROCESSES_H

#include <signal.h>

#include <cstdint>
#include <vector>

namespace platform {

// The stop signals.
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Makes every child that the calling thread forks from now on start with
// the stop signals unblocked, whatever the thread blocks itself. A
// virtual user's thread asks for this when it begins.
void UnblockStopSignalsInChildren();

// Makes every child that the calling thread forks from now on lead a process
// group of its own, noted for the thread, and, when output is not -1, start
// with that descriptor as its standard output and standard error (not the
// process's own). Called again, it changes the descriptor.
void KeepThreadChildren(int output);

// The descriptor of KeepThreadChildren for the calling thread, or -1; for a
// child started without fork (posix_spawn), which must set it itself.
int ThreadChildOutput();

// Notes a process group that a child of the calling thread leads, where
// that child was started without fork (posix_spawn with its own group).
void NoteThreadChildGroup(int32_t group);

// The groups noted for the calling thread, which are forgotten, and its
// children kept no more (KeepThreadChildren).
std::vector<int32_t> TakeThreadChildGroups();

// Whether a process of the group is left (a zombie counts).
bool ChildGroupLeft(int32_t group);

// Sends `signal` to every child process that the thread with that
// identifier (GetCurrentThreadId on it) started and that is still its child,
// and to their descendants (a shell's commands): listed first, then
// signalled; and to every process group noted for that thread. Returns how
// many processes of the tree were signalled (the groups are not counted); 0
// also where the system cannot list a thread's children.
int32_t SignalThreadChildren(uint32_t threadId, int signal);

}  // namespace platform

#endif  // DULP_PLATFORM_CHILDPROCESSES_H
