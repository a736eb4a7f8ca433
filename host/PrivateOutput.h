// dulp's own output on descriptors that nothing else in the process writes.
//
// The engine runs the users' scripts inside this process, and their child
// processes inherit its descriptors: a script could close descriptor 1 or
// 2, or write into them, and its commands would write into the report. So
// the host moves its standard output and error to private descriptors
// (close-on-exec, so no child gets them) and points descriptors 1 and 2 at
// /dev/null for the rest of the process: stdout and stderr, the C
// library's streams, then write on the private ones, and what anything
// else writes on 1 and 2 goes nowhere. The engine's script sandbox refuses
// a script the descriptors it did not open, the private ones among them.
// The sanitizers' reports go to the private error descriptor too.
//
// A write on a pipe whose reader has gone fails with EPIPE instead of
// ending the process, so that dulp can say what was lost.
#ifndef DULP_HOST_PRIVATEOUTPUT_H
#define DULP_HOST_PRIVATEOUTPUT_H

#include <string>

// Moves stdout and stderr as above; leaves them as they are when the
// descriptors cannot be had. A standard descriptor that is closed when dulp
// starts (`>&-`) is first held on /dev/null, so that no file the process
// opens later takes its number. Before the engine is started.
void KeepOutputPrivate();

// Writes text on stdout, flushes it and closes stdout's descriptor, so that
// an error that only the close reports is seen too; stdout writes to
// /dev/null from then on. Returns 0 when every byte was written, else the
// errno of the first failure (EBADF for a stdout that was closed when dulp
// started). Once per process: the last output on stdout.
int WriteFinalOutput(const std::string& text);

#endif  // DULP_HOST_PRIVATEOUTPUT_H
