// Script mode of a virtual user: the thread hands itself to the scripting
// host instead of walking the sequences.
#ifndef DULP_VUSER_USERSCRIPT_H
#define DULP_VUSER_USERSCRIPT_H

class CSession;

// Runs the test's script on the calling thread for `user`: a scripting host
// is made in the thread's own apartment, given `scriptfile` (and the script
// section's text for an "$inline" script), run, and closed again.
void RunUserScript(CSession& user);

#endif  // DULP_VUSER_USERSCRIPT_H
