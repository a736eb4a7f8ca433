// The budget installed for a thread; see ScriptMemoryBudget.h.
#include "platform/ascript/ScriptMemoryBudget.h"

namespace platform {

namespace {

thread_local ScriptMemoryBudget* installed = nullptr;

}  // namespace

ScriptMemoryBudget* ThreadScriptMemoryBudget() { return installed; }

ThreadScriptMemoryBudgetScope::ThreadScriptMemoryBudgetScope(ScriptMemoryBudget* budget)
    : saved_(installed) {
  installed = budget;
}

ThreadScriptMemoryBudgetScope::~ThreadScriptMemoryBudgetScope() { installed = saved_; }

}  // namespace platform
