// Script mode of a virtual user: the thread hands itself to the scripting
// host instead of walking the sequences.
//
// The scripting host lives in a layer above the virtual users (script/), so
// it is reached through a runner that the host installs when it is linked
// in. Without one a script-mode user runs no script and records nothing, as
// when no script engine can be started.
#ifndef DULP_VUSER_USERSCRIPT_H
#define DULP_VUSER_USERSCRIPT_H

class CSession;

// Runs the test's script for one user, on the calling (the user's) thread.
using UserScriptRunner = void (*)(CSession& user);

// Installs the runner (nullptr removes it); returns the previous one. Safe
// on any thread; the scripting layer installs its runner when it is loaded.
UserScriptRunner SetUserScriptRunner(UserScriptRunner runner);

// Runs the test's script on the calling thread for `user` through the
// installed runner: a scripting host is made in the thread's own apartment,
// given `scriptfile` (and the script section's text for an "$inline"
// script), run, and closed again.
void RunUserScript(CSession& user);

#endif  // DULP_VUSER_USERSCRIPT_H
