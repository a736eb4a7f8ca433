// A stand-in host for the VBScript engine tests: a "dulp" object that
// applies the real object's argument rules to the ten methods and records
// every call (AddRequest charges 1 KiB to the thread's script memory budget,
// when one is installed, and answers E_OUTOFMEMORY when it is spent), and a
// site that serves it and collects the error reports.
// RunVbs drives the engine as the scripting host does and returns what the
// script did.
#ifndef DULP_TESTS_SCRIPTENGINES_VBSCRIPT_VBSTESTHOST_H
#define DULP_TESTS_SCRIPTENGINES_VBSCRIPT_VBSTESTHOST_H
#include <string>
#include <vector>

#include "platform/ascript/ActiveScript.h"

struct VbsOutcome {
  std::string log;     // the Logit texts (MsgBox included), joined by "|"
  std::string calls;   // every Invoke, as "GetOpt(ref:clients)+get" (the argument's
                       // passing and text, "+get" when its value is used), joined by " "
  std::string errors;  // every report, as "(line,column): description", joined by " "
  int32_t dulpRefsLeft = 0;  // references the engine still held after Close
};

// Runs one script text through a new "VBScript" engine with the stand-in
// "dulp" as its named item. `aborting` makes the thread's abort probe say
// that the run has been aborting since long ago.
VbsOutcome RunVbs(const std::u16string& code, bool aborting = false);

#endif  // DULP_TESTS_SCRIPTENGINES_VBSCRIPT_VBSTESTHOST_H
