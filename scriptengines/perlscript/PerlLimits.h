// The bounds of one script's interpreter: its memory budget, the depth of
// its sub recursion and the native stack its nested Perl calls leave. Past
// any of them the script is ended, as a stop ends it, and reported as "Out
// of memory".
//
// Memory. Perl takes its memory from the process's allocator and keeps no
// count per interpreter, so the engine counts it: CountInterpreterBytes
// walks the interpreter's values (scalars with their string buffers,
// arrays, hashes and their keys, subs, handles, regular expressions) and its
// stacks. The walk costs time in proportion to the values, so it is made
// when the process has grown by a step since the interpreter was last
// counted (the growth of any user's interpreter shows there first), and now
// and then in any case. A single string past the budget, and a repetition or
// range that would make one, is caught at the operation itself (see
// PerlSandbox.h), so a string that doubles does not outgrow the check.
//
// The count is held in the user's script memory budget when the host
// installed one for the thread (platform/ascript/ScriptMemoryBudget.h):
// each count replaces the one before in it, so the script's interpreter and
// what its calls charge there (the host's page copies and parameters) share
// one limit, and a count that no longer fits is past it. Without one, the
// count is held against kPerlMemoryBudget alone.
//
// All functions run on the interpreter's thread with its context set.
#ifndef DULP_SCRIPTENGINES_PERLSCRIPT_PERLLIMITS_H
#define DULP_SCRIPTENGINES_PERLSCRIPT_PERLLIMITS_H
#include <cstddef>
#include <cstdint>

#include "platform/ascript/ScriptMemoryBudget.h"
#include "scriptengines/perlscript/PerlApi.h"

struct PerlRun;

// What one user's script may take: the users' script memory budget.
inline constexpr size_t kPerlMemoryBudget = platform::kScriptMemoryBudget;
// Calls of one sub within each other.
inline constexpr unsigned kPerlMaxSubDepth = 10000;

// The description of every such end.
inline constexpr char kPerlOutOfMemoryText[] = "Out of memory";

// The memory state of one interpreter.
struct PerlMemoryWatch {
  // The user's budget that holds the count (not owned); nullptr: none.
  platform::ScriptMemoryBudget* budget = nullptr;
  size_t held = 0;              // bytes of the count that budget holds
  size_t counted = 0;           // bytes at the last count
  size_t residentAtCount = 0;   // the process's resident bytes then
  int64_t nextSampleMs = 0;     // when the process's size is looked at next
  unsigned checksSinceCount = 0;
  unsigned checksPerCount = 0;  // checks after which it is counted anyway
};

// Whether the memory that making an interpreter takes can be had now, in
// the pieces Perl takes it in. Perl cannot report a failure to get memory
// while it makes an interpreter (it calls itself until the stack ends), so
// none is made without it.
bool MemoryForNewInterpreter();

// The bytes the interpreter's values and stacks take, as far as they can be
// told; compiled code is estimated per sub. With slots, the value slots
// looked at (the walk's cost).
size_t CountInterpreterBytes(pTHX_ size_t* slots = nullptr);

// Gives back what the watch holds in its budget, for an interpreter that
// is gone.
void ReleaseCountedMemory(PerlMemoryWatch& watch);

// The process's resident bytes; 0 when they cannot be told.
size_t ProcessResidentBytes();

// The periodic check, made from the operation loop between two operations:
// true once the script is past its sub depth or its memory budget. Notes the
// script's line in run.
bool ScriptPastLimits(pTHX_ PerlRun& run);

// The check made where Perl enters its operation loop, which nested Perl
// calls (sort blocks, overloading, ties, destructors) do from within an
// operation: true when less than a reserve of the calling thread's stack
// is left.
bool NativeStackPastLimit();

// Ends the script as out of memory: notes it in run (with the script's line
// when none is noted yet) and leaves as EndStoppedScript does (Perl's exit;
// a die while the interpreter is being freed). While code is being compiled
// it is a die, which fails that compilation: Perl's constant folding takes
// no exit.
[[noreturn]] void EndScriptOutOfMemory(pTHX_ PerlRun& run);

// The same for a call of an object that was refused for want of memory,
// always as Perl's exit, which no eval holds: a call is never made while
// constants are folded, and a BEGIN block's exit is Perl's own.
[[noreturn]] void EndScriptOutOfMemoryAtCall(pTHX_ PerlRun& run);

#endif  // DULP_SCRIPTENGINES_PERLSCRIPT_PERLLIMITS_H
