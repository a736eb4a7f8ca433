// Perl's `system`, run by the engine. Perl's own forks a child that takes
// back the signal mask of the thread that started it; a host that takes
// the stop signals (SIGINT, SIGTERM, SIGHUP) on a thread of its own blocks
// them in every other thread, so such a child would ignore them. This one
// starts the child with the stop signals unblocked and at their default
// actions, as a shell's
// child, in a process group of its own, with the script's output for its
// standard output and error (PerlChildOutput.h), waits for it without
// blocking the thread's stop, and, once the script is to stop, asks the
// group to end (SIGTERM, then SIGKILL a second later, also to what the
// child left in its group when it ended first) before it ends the script.
// Everything else is Perl's:
// the arguments (`system LIST`, `system { PROGRAM } LIST`, one command
// line that goes to /bin/sh when it holds shell metacharacters), the
// answer and $? (the wait status, or -1 with $! set when the program could
// not be started).
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLSYSTEM_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLSYSTEM_H
// Makes every interpreter compiled from now on run `system` this way.
// Before the first script interpreter is made.
void InstallPerlSystem();

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLSYSTEM_H
