// The script engines built into the program, listed in one table: JScript
// over Duktape, PerlScript over libperl and our own VBScript, each under its
// program identifier, its class identifier and its factory. Nothing
// registers itself: the program hands the table to the engine registry
// (platform/com/EngineRegistry.h) before it starts a script, and a new engine
// is one more row.
#ifndef DULP_SCRIPTENGINES_SCRIPTENGINES_H
#define DULP_SCRIPTENGINES_SCRIPTENGINES_H
// Makes the table the registry's built-in engines. Safe on any thread;
// calling it again is harmless.
void RegisterScriptEngines();

#endif  // DULP_SCRIPTENGINES_SCRIPTENGINES_H
