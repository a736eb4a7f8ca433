// The memory a VBScript program holds, counted against its virtual user's
// script memory budget (platform/ascript/ScriptMemoryBudget.h): the text of
// every string value (VbsValue) and the element storage of every array
// (VbsArray).
//
// The interpreter installs its budget for the calling thread while it runs
// (VbsMemoryScope); what is made or dropped while no budget is installed
// counts nothing. What a new string or array needs is taken before it is
// made, and a builder asks for room before it grows a text of its own; what
// does not fit throws the fatal "Out of memory" (VbsThrowOutOfMemory), which
// ends the program. One thread.
#ifndef DULP_SCRIPTENGINES_VBSCRIPT_VBSMEMORY_H
#define DULP_SCRIPTENGINES_VBSCRIPT_VBSMEMORY_H

#include <cstddef>

#include "platform/ascript/ScriptMemoryBudget.h"

// What a string of `units` UTF-16 units is counted as: its text and the
// block around it.
constexpr size_t kVbsStringOverhead = 24;
constexpr size_t VbsTextBytes(size_t units) { return units * 2 + kVbsStringOverhead; }

// The budget of the program running on this thread; nullptr when none is.
platform::ScriptMemoryBudget* VbsMemoryBudget();

// Takes bytes from the running program's budget, or throws "Out of memory".
// Answers the budget taken from (nullptr: none), for giving them back.
platform::ScriptMemoryBudget* VbsTakeMemory(size_t bytes);

// Gives bytes back to the running program's budget.
void VbsGiveMemory(size_t bytes);

// Throws "Out of memory" unless bytes more would fit; takes nothing.
void VbsCheckRoom(size_t bytes);

// Installs a budget for the calling thread while it lives, and then the one
// installed before.
class VbsMemoryScope {
 public:
  explicit VbsMemoryScope(platform::ScriptMemoryBudget* budget);
  ~VbsMemoryScope();
  VbsMemoryScope(const VbsMemoryScope&) = delete;
  VbsMemoryScope& operator=(const VbsMemoryScope&) = delete;

 private:
  platform::ScriptMemoryBudget* saved_;
};

#endif  // DULP_SCRIPTENGINES_VBSCRIPT_VBSMEMORY_H
