// %SIG of a script interpreter: a hash that keeps what the script stores in
// it and installs nothing. Every user's script runs in a thread of the
// host's process, whose signals are the host's: a handler that Perl set for
// a script ($SIG{ALRM}, $SIG{CHLD} = 'IGNORE', a `local $SIG{INT}`) would
// change them for every user and for the host itself.
//
// The hash's element magic is replaced by the engine's own, for the
// elements there are and for those made later (a store, `local $SIG{...}`,
// `local %SIG`): a signal's entry reads back what was stored and reaches no
// handler of the process. The warn and die hooks (__WARN__, __DIE__) stay
// Perl's, since they call Perl code on the script's own thread.
//
// POSIX's signal calls (sigaction, sigprocmask, sigsuspend) are refused
// where POSIX is booted (PerlSandbox.cpp), and `kill` and `alarm` when the
// script is compiled.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLSIGNALS_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLSIGNALS_H
#include "scriptengines/perlscript/PerlApi.h"

// Gives the current interpreter's %SIG the engine's magic; after the
// prelude, which sets the die hook.
void DetachSignalHash(pTHX);

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLSIGNALS_H
