// The memory count of VBScript programs; see VbsMemory.h.
#include "scriptengines/vbscript/VbsMemory.h"

#include "scriptengines/vbscript/VbsRuntimeError.h"

using platform::ScriptMemoryBudget;

namespace {

// The budget installed by the innermost live VbsMemoryScope on this thread; each thread has its
// own.
thread_local ScriptMemoryBudget* running = nullptr;

}  // namespace

ScriptMemoryBudget* VbsMemoryBudget() { return running; }

// Returns the budget it charged, so the caller can give the bytes back to that same budget.
ScriptMemoryBudget* VbsTakeMemory(size_t bytes) {
  ScriptMemoryBudget* budget = running;
  if (budget != nullptr && !budget->Take(bytes)) VbsThrowOutOfMemory();
  return budget;
}

void VbsGiveMemory(size_t bytes) {
  if (running != nullptr) running->Give(bytes);
}

void VbsCheckRoom(size_t bytes) {
  if (running != nullptr && !running->Fits(bytes)) VbsThrowOutOfMemory();
}

// Saves the previous budget and restores it on destruction, so scopes nest.
VbsMemoryScope::VbsMemoryScope(ScriptMemoryBudget* budget) : saved_(running) { running = budget; }

VbsMemoryScope::~VbsMemoryScope() { running = saved_; }
