// The thread's lifecycle of a virtual user in script mode: its apartment, its
// scripting host (CScriptedFrame) and the probe through which the script
// engine learns that the run is being aborted.
#ifndef DULP_SCRIPT_SCRIPTEDUSER_H
#define DULP_SCRIPT_SCRIPTEDUSER_H

class CSession;

// Runs the test's script for user on the calling thread: joins a
// single-threaded apartment, makes a CScriptedFrame, gives it `scriptfile`
// and, for a name beginning with "$inline" (any case) in a test with a
// [script] section, that section's text; runs the script when the engine
// started, closes and releases the frame, and leaves the apartment. While
// the script runs, the thread's abort probe reports the test set's abort
// flag, so that an engine stops a script that goes on 2 s after the abort,
// and the thread has the user's script memory budget, in which the engine
// counts the script's memory and the "dulp" object what its calls add.
void RunScriptedUser(CSession& user);

// Makes RunScriptedUser the virtual users' script runner. The exports do it
// before every run; calling it again is harmless.
void InstallScriptHost();

#endif  // DULP_SCRIPT_SCRIPTEDUSER_H
