// The language's operators on values: arithmetic (+ - * / \ Mod ^),
// concatenation (&), comparison (= <> < > <= >= Is) and the logical and
// bitwise operators (Not And Or Xor Eqv Imp), with its rules for Null
// (propagates; "Null And False" is False, "Null Or True" is True), Empty
// (0 or ""), Booleans (True is -1) and whole-number overflow (the result
// becomes a Double). Failures throw the language's error. Pure functions.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSOPERATORS_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSOPERATORS_H

#include "scriptengines/vbscript/VbsAst.h"
#include "scriptengines/vbscript/VbsValue.h"

VbsValue VbsBinary(VbsBinaryOp op, const platform::VARIANT& a, const platform::VARIANT& b);

VbsValue VbsUnary(VbsUnaryOp op, const platform::VARIANT& a);

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSOPERATORS_H
