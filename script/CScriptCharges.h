// CScriptCharges: what a script's calls add to its virtual user's own lists
// (page copies, run-time parameters, overrides, image lists), charged to the
// user's script memory budget (platform/ascript/ScriptMemoryBudget.h), the
// one the script's engine counts the script's own memory in. A loop of calls
// that add ever new names thus ends where a loop that grows the script's own
// values would: the call whose charge does not fit throws std::bad_alloc,
// which Invoke answers as E_OUTOFMEMORY, and the engine ends the script with
// its "Out of memory" error. What a call frees (an override removed or made
// shorter, ResetRequest) is given back.
//
// Sizes are estimates of what the blocks take: the structures, their texts
// and the allocator's share of each block. They need not be exact, only the
// same when a thing is charged and when it is given back; a call's change
// is charged as the change of its page's size by the same measure.
//
// One thread, the user's. The budget is the one installed for the thread
// when the object was made, or else one of its own.
#ifndef DULP_SCRIPT_CSCRIPTCHARGES_H
#define DULP_SCRIPT_CSCRIPTCHARGES_H

#include <cstddef>

#include "platform/ascript/ScriptMemoryBudget.h"

class CPage;
struct ParamNode;

class CScriptCharges {
 public:
  CScriptCharges();
  CScriptCharges(const CScriptCharges&) = delete;
  CScriptCharges& operator=(const CScriptCharges&) = delete;

  // Charges bytes; throws std::bad_alloc, charging nothing, when they do not
  // fit the budget.
  void Charge(size_t bytes);
  // Gives back bytes, never more than were charged here.
  void Refund(size_t bytes);
  // Charges or gives back the change from `before` bytes to `after`.
  void Settle(size_t before, size_t after);

  // What is charged here now.
  size_t Charged() const { return charged_; }
  const platform::ScriptMemoryBudget& Budget() const { return *budget_; }

  // A page copy under that name in the user's page map, the page's own
  // lists included.
  static size_t PageCopyBytes(const char* name, const CPage& page);
  // One override: its map entry, its name and its value.
  static size_t OverrideBytes(const char* name, const char* value);
  // One text of an override or a page: its block; 0 for none.
  static size_t TextBytes(const char* text);
  // One parameter: every piece of its value and what the pieces hold.
  static size_t ParamBytes(const ParamNode& param);
  // What the page copy's settings, image list, run-time parameters and
  // overrides take: everything SetRequestOpt and ResetRequest change.
  static size_t ListBytes(const CPage& page);

 private:
  platform::ScriptMemoryBudget own_;
  platform::ScriptMemoryBudget* budget_;
  size_t charged_ = 0;
};

#endif  // DULP_SCRIPT_CSCRIPTCHARGES_H
