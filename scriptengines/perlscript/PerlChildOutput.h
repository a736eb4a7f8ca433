// The child processes of a script (`system`, backticks, piped opens): where
// they write and how they end.
//
// A script's children never get the process's standard output or error,
// which are the host's: both go into a pipe of the script's own, whose text
// the engine hands to the host as the script's output (what print gives,
// the user's log in the product), at each point where the script may have
// waited and at the script's end. Each child leads a process group of its
// own (platform/ChildProcesses.h); when the script ends, every group its
// children left (a shell's background commands) is ended, SIGTERM first and
// SIGKILL a grace later.
//
// The pipe holds 1 MiB. A child that writes more than that to its standard
// error while the script waits for its standard output (backticks) waits
// until the script is stopped.
//
// All functions run on the interpreter's thread.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLCHILDOUTPUT_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLCHILDOUTPUT_H
struct PerlRun;

// Before a child of the script starts: makes the pipe when there is none,
// and the thread's children write into it and lead groups of their own.
// Without a pipe (no descriptor to be had) they write nowhere.
void KeepScriptChildren(PerlRun& run);

// Hands what the children wrote so far to the run's host; never waits.
void TakeChildOutput(PerlRun& run);

// At the script's end: ends what its children left, hands on their last
// output and closes the pipe.
void EndScriptChildren(PerlRun& run);

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLCHILDOUTPUT_H
