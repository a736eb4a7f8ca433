// ScriptMemoryBudget: how much memory one virtual user's script may hold,
// and how much it holds now. Every engine gives each of its instances (one
// per virtual user) a budget and asks it before it makes what a script
// grows: Take refuses bytes that would go past the limit, and the engine then
// ends the script with one "Out of memory" error instead of asking the system
// for the memory. The other users' scripts have budgets of their own and go
// on. One thread, the engine's.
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

}  // namespace platform

#endif  // DULP_PLATFORM_ASCRIPT_SCRIPTMEMORYBUDGET_H
