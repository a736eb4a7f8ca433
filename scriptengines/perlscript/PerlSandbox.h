// What keeps a script inside its own interpreter: every user's script runs
// in a thread of the host's process, so nothing it does may fork, replace or
// end that process.
//
// - The operation mask of each script interpreter refuses fork, exec, dump,
//   syscall, kill, alarm, setpgrp and chdir when the script (or a module it
//   loads) is compiled: "'fork' trapped by operation mask". The process,
//   its signals, its process group and its working folder are every user's
//   and the host's.
// - %SIG keeps what a script stores and installs no handler (PerlSignals.h).
// - Perl's own functions of a few operations are wrapped, for the whole
//   process, once (GuardPerlOperations, before any interpreter is made):
//   open refuses the forms that fork without running a command ("-|" and
//   "|-" with the command "-"); exit notes that the script ends itself;
//   string repetition and list ranges are refused before they make a value
//   past the memory budget, and concatenation, repetition, join and sprintf
//   end the script when their result is past it (see PerlLimits.h).
// - Modules with C parts are booted through the engine's DynaLoader, which
//   replaces POSIX::_exit by an exit of the script alone (its END blocks do
//   not run, as with _exit) and refuses POSIX::abort, fork, kill, raise,
//   alarm, chdir, sigaction, sigprocmask, sigsuspend, setsid, setpgid and
//   tcsetpgrp ("POSIX::kill is not available in a script").
// - Perl's error handle becomes PerlScript::ERRORS, tied to the host's
//   output as STDERR is. It and the standard handles (tied as well) hold a
//   handle of no descriptor that keeps nothing: what Perl writes past the
//   tie ("Out of memory!", an untied STDOUT) reaches no file of the
//   process, and a dup of them none of its descriptors.
// - Descriptors by number are the script's own only (PerlDescriptors.h).
// - After every operation that may wait (select, sleep, reads and writes,
//   backticks, close, wait, accept, connect, flock, open) the script is
//   ended when it is to stop, and its children's output is taken
//   (PerlChildOutput.h).
// `system`, backticks and the piped opens that run a command stay: running
// a command is the script writer's choice. Its children write into the
// script's output, lead process groups of their own and end with the script
// (PerlChildOutput.h).
//
// The wrappers act only on a thread where a script interpreter is entered
// (CurrentPerlRun); elsewhere they are Perl's own functions.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLSANDBOX_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLSANDBOX_H
#include "scriptengines/perlscript/PerlApi.h"

// Wraps the operations; once for the process, before the first interpreter.
void GuardPerlOperations();

// Sets the operation mask and the error handle of the current interpreter;
// after its prelude, which ties PerlScript::ERRORS.
void SandboxInterpreter(pTHX);

// Defines DynaLoader's boot function; from perl_parse's xs_init.
void DefineGuardedDynaLoader(pTHX);

// The description of the refused open.
inline constexpr char kPerlImplicitForkText[] =
    "open with an implicit fork is not available in a script";

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLSANDBOX_H
