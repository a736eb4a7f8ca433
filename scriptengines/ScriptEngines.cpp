#include "scriptengines/ScriptEngines.h"

#include "platform/com/EngineRegistry.h"
#include "scriptengines/jscript/CJScriptEngine.h"
#include "scriptengines/vbscript/CVBScriptEngine.h"
// Perl's headers, which this one brings, define short macros: last.
#include "scriptengines/perlscript/CPerlScriptEngine.h"

namespace {

// Constant data: the table exists before any code runs.
constexpr platform::EngineEntry kScriptEngines[] = {
    {"JScript", &jscript::CJScriptEngine::kClassId, &jscript::CJScriptEngine::Create},
    {"PerlScript", &CPerlScriptEngine::kClassId, &CPerlScriptEngine::Create},
    {"VBScript", &CVBScriptEngine::kClassId, &CVBScriptEngine::Create},
};

}  // namespace

void RegisterScriptEngines() { platform::SetBuiltInEngines(kScriptEngines); }
