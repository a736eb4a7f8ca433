// Perl's embedding headers, included one way by every source of this engine
// that talks to the interpreter. Include this last: Perl's headers define
// many short macros (croak, ENTER, Copy, ...) that would otherwise reach the
// standard and platform headers. Nothing outside scriptengines/perlscript/
// includes it.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLAPI_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLAPI_H
#include <EXTERN.h>
#include <perl.h>
#include <XSUB.h>

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLAPI_H
