// Descriptors by their number in a script. The process's descriptors are
// every user's and the host's (its report, the other users' connections),
// so a script may name a descriptor by its number only when it opened it
// itself by number: through POSIX's open, creat, dup, dup2 or pipe. Others
// are refused ("descriptor 1 is not the script's"):
// - POSIX's close, dup, dup2, read, write and lseek of such a descriptor;
// - open's "&" and "&=" forms (`open($o, ">&=", 1)`, "<&3") with its number.
// The standard handles of a script have no descriptor at all (PerlSandbox.h),
// so neither a dup of STDOUT nor an untied print reaches the process's.
//
// All functions run on the interpreter's thread.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLDESCRIPTORS_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLDESCRIPTORS_H
#include <string_view>

#include "scriptengines/perlscript/PerlApi.h"

struct PerlRun;

// Dies unless the script opened descriptor fd itself.
void RequireScriptDescriptor(pTHX_ const PerlRun& run, IV fd);

// The descriptor that an open's "&" form names by number: the digits after
// '&' or "&=" of a two-argument open's mode-and-target text, or the argument
// after such a mode of the list form; -1 when it names none by number.
IV DescriptorNamedByOpen(pTHX_ std::string_view mode, SV* argument, bool listForm);

// After the boot of POSIX: its descriptor functions check and note the
// descriptors (the function each replaces is kept, once for the process).
void GuardDescriptorFunctions(pTHX);

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLDESCRIPTORS_H
