#include "platform/ascript/ScriptChildren.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>
#include <vector>

namespace platform {

namespace {

// How long the processes that SIGKILL ended may take to be gone.
constexpr uint32_t kKilledEndMs = 200;
constexpr auto kLook = std::chrono::milliseconds(10);

// The groups of `groups` that still hold a process; a leader that is the
// process's own ended child is reaped first, since a zombie still counts.
std::vector<int32_t> GroupsLeft(const std::vector<int32_t>& groups) {
  std::vector<int32_t> left;
  for (int32_t group : groups) {
    waitpid(group, nullptr, WNOHANG);
    if (ChildGroupLeft(group)) left.push_back(group);
  }
  return left;
}

// Waits up to ms for the groups to be gone; leaves those still there.
void WaitForGroups(std::vector<int32_t>* groups, uint32_t ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!(*groups = GroupsLeft(*groups)).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(kLook);
  }
}

}  // namespace

void EndThreadChildren() {
  std::vector<int32_t> groups = GroupsLeft(TakeThreadChildGroups());
  if (groups.empty()) return;
  for (int32_t group : groups) kill(-group, SIGTERM);
  WaitForGroups(&groups, kChildEndGraceMs);
  for (int32_t group : groups) kill(-group, SIGKILL);
  WaitForGroups(&groups, kKilledEndMs);  // reaps the leaders the kill ended
}

}  // namespace platform
