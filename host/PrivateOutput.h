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
#ifndef DULP_HOST_PRIVATEOUTPUT_H
#define DULP_HOST_PRIVATEOUTPUT_H

// Moves stdout and stderr as above; leaves them as they are when the
// descriptors cannot be had. Before the engine is started.
void KeepOutputPrivate();

#endif  // DULP_HOST_PRIVATEOUTPUT_H
