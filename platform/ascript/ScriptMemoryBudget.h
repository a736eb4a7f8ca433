// ScriptMemoryBudget: how much memory one virtual user's script may hold,
// and how much it holds now. Every engine gives each of its instances (one
// per virtual user) a budget and asks it before it makes what a script
// grows: Take refuses bytes that would go past the limit, and the engine then
// ends the script with one "Out of memory" error instead of asking the system
// for the memory. The other users' scripts have budgets of their own and go
// on. One thread, the engine's.
//
// One budget for all a script grows. The host makes one budget per user and
// installs it for the user's thread while the script runs
// (ThreadScriptMemoryBudgetScope); an engine started on that thread counts
// its script's memory in it, and the objects the script calls charge what
// their calls add on the script's behalf (the host's page copies, parameters
// and overrides). An object whose charge does not fit refuses the call with
// E_OUTOFMEMORY, and every engine ends the script on that answer as it does
// when its own memory runs out. An engine started where no budget is
// installed counts in one of its own.
#ifndef DULP_PLATFORM_ASCRIPT_SCRIPTMEMORYBUDGET_H
#define DULP_PLATFORM_ASCRIPT_SCRIPTMEMORYBUDGET_H
#include <cstddef>

namespace platform {

// The budget of one user's script: 16 MiB, so that 1,000 script users hold at
// most 16 GiB of a 24 GiB machine and leave the rest to their threads'
// stacks, their pages and the system.
inline constexpr size_t kScriptMemoryBudget = size_t{16} << 20;

class ScriptMemoryBudget {
 public:
  explicit ScriptMemoryBudget(size_t limit = kScriptMemoryBudget) : limit_(limit) {}

  // Takes bytes when they fit within the limit; false, taking nothing, when
  // they do not.
  bool Take(size_t bytes) {
    if (bytes > limit_ - used_) return false;
    used_ += bytes;
    return true;
  }

  // Gives bytes back; never below nothing.
  void Give(size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }

  // True when bytes more would fit.
  bool Fits(size_t bytes) const { return bytes <= limit_ - used_; }

  // Moves the limit, for a reserve that the engine opens once it stops a
  // script; a limit below what is used refuses every Take.
  void SetLimit(size_t limit) { limit_ = limit < used_ ? used_ : limit; }

  size_t Used() const { return used_; }
  size_t Limit() const { return limit_; }

 private:
  size_t limit_;
  size_t used_ = 0;
};

// The budget installed for the calling thread, or nullptr when none is.
ScriptMemoryBudget* ThreadScriptMemoryBudget();

// Installs a budget for the calling thread while it lives, then the one
// installed before. The budget must outlive every engine and object that
// took it meanwhile.
class ThreadScriptMemoryBudgetScope {
 public:
  explicit ThreadScriptMemoryBudgetScope(ScriptMemoryBudget* budget);
  ~ThreadScriptMemoryBudgetScope();
  ThreadScriptMemoryBudgetScope(const ThreadScriptMemoryBudgetScope&) = delete;
  ThreadScriptMemoryBudgetScope& operator=(const ThreadScriptMemoryBudgetScope&) = delete;

 private:
  ScriptMemoryBudget* saved_;
};

}  // namespace platform

#endif  // DULP_PLATFORM_ASCRIPT_SCRIPTMEMORYBUDGET_H
