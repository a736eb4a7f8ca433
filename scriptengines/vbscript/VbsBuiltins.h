// The built-in functions and constants of the language that scripts here
// use: strings (Len, Mid, InStr, Replace, Split, Join, ...), conversions
// (CStr, CInt, CLng, CDbl, CBool), tests (IsEmpty, IsNumeric, ...), arrays
// (Array, UBound, LBound), numbers (Int, Fix, Abs, Rnd, Randomize), the
// clock (Now, Date, Time, Timer), MsgBox and the vb... constants.
//
// The COM layer has no date type, so Now, Date and Time give text in the
// form "12/31/2026 11:59:58 PM". MsgBox hands its text to the context's
// message sink (the engine sends it to the user's log). Each interpreter
// has its own context; nothing is shared between threads.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSBUILTINS_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSBUILTINS_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scriptengines/vbscript/VbsValue.h"

struct VbsBuiltinContext {
  uint32_t rndSeed = 327680;  // the generator's 24-bit state
  double lastRnd = 0;
  std::function<void(const std::u16string&)> messageSink;
};

using VbsBuiltinFunction = VbsValue (*)(VbsBuiltinContext& context, std::vector<VbsValue>& args);

struct VbsBuiltin {
  const char* key;  // lower-case name
  int32_t minArgs;
  int32_t maxArgs;
  VbsBuiltinFunction function;
};

// The built-in of that lower-case name, or nullptr.
const VbsBuiltin* VbsFindBuiltin(const std::string& key);

// Calls a built-in: "Wrong number of arguments ..." when the count does not
// fit, otherwise whatever the function answers or throws.
VbsValue VbsCallBuiltin(const VbsBuiltin& builtin, VbsBuiltinContext& context,
                        std::vector<VbsValue>& args);

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSBUILTINS_H
