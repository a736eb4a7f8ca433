// The process's Perl: set up once for all interpreters, torn down at exit.
//
// Perl treats the first interpreter of a process as its main one: making it
// sets up process-wide state that is not safe to make from two threads at
// once, and only it writes %ENV through to the process's environment. So
// the set-up (PERL_SYS_INIT3) also makes a root interpreter that runs nothing
// and lives as long as the process; every script's interpreter is then an
// ordinary one, made on any thread. At exit, when no script interpreter is
// left, the root interpreter is freed and PERL_SYS_TERM runs.
//
// The set-up also makes libperl's symbols global, so that Perl's own
// extension modules (POSIX, List::Util, ...) load even when the engine was
// loaded with dlopen, gives every interpreter the engine's `system`
// (PerlSystem.h) and wraps the operations of PerlSandbox.h.
//
// Safe on any thread.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLPROCESS_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLPROCESS_H
// Sets the process's Perl up once; later calls return at once.
void StartPerlProcess();

// Counts the script interpreters alive, so that the exit tear-down leaves
// Perl alone while one is still in use.
void PerlInterpreterMade();
void PerlInterpreterFreed();

// Keeps a broken interpreter, which is never freed, for the rest of the
// process; it stays counted as alive.
void KeepAbandonedInterpreter(struct interpreter* perl);

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLPROCESS_H
