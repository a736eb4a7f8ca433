// JsHeapMemory: the allocations of one Duktape heap, counted against its
// virtual user's script memory budget (platform/ascript/ScriptMemoryBudget.h).
// The heap's allocation functions (the engine's) call Alloc, Realloc and
// Free, which have their meaning in Duktape's terms; each block
// carries its size in a header before it, so that what a block gives back is
// what it took.
//
// A request that does not fit is refused (nullptr): Duktape then collects
// garbage and asks again, and throws an error when it still gets nothing.
// OutOfMemory tells the engine that the script is past its budget: a request
// was refused and nothing at least as large has been granted since, or an
// object refused a call for want of memory (Spent). The engine then stops
// the script, which no try/catch can hold, and opens a small reserve beyond
// the budget so that the error can still be made and reported.
//
// The budget is the one the host installed for the engine's thread, shared
// with what the objects the script calls charge, or else one of the heap's
// own (UseBudget). One thread, the heap's.
#ifndef DULP_SCRIPTENGINES_JSCRIPT_JSHEAPMEMORY_H
#define DULP_SCRIPTENGINES_JSCRIPT_JSHEAPMEMORY_H
#include <cstddef>

#include "platform/ascript/ScriptMemoryBudget.h"

namespace jscript {

class JsHeapMemory {
 public:
  // Memory beyond the budget for stopping and reporting a script that ran out.
  static constexpr size_t kReserve = 256 * 1024;

  // Counts in budget (not owned) from now on, or in the heap's own for
  // nullptr; before the heap's first block.
  void UseBudget(platform::ScriptMemoryBudget* budget);

  void* Alloc(size_t size);
  void* Realloc(void* block, size_t size);
  void Free(void* block);

  // True from then on once the reserve is open.
  bool OutOfMemory() const { return unmet_ != 0 || reserveOpen_; }
  // Lets the heap use kReserve bytes more than the budget.
  void OpenReserve();
  // An object refused a call of the script for want of memory: the script
  // is past its budget as if the heap had been refused.
  void Spent() { OpenReserve(); }

  size_t Used() const { return budget_->Used(); }

 private:
  // A request refused: remembered until one as large is granted.
  void Refused(size_t size);
  void Granted(size_t size);

  platform::ScriptMemoryBudget own_;
  platform::ScriptMemoryBudget* budget_ = &own_;
  size_t unmet_ = 0;
  bool reserveOpen_ = false;
};

}  // namespace jscript

#endif  // DULP_SCRIPTENGINES_JSCRIPT_JSHEAPMEMORY_H
