#include "vuser/UserScript.h"

#include "vuser/CSession.h"

// The scripting host is not part of this build yet: a script-mode user runs
// no script and records nothing, as when no script engine can be started.
// The scripting layer replaces this definition with the real hand-over.
void RunUserScript(CSession& /*user*/) {}
