#include "host/Descendants.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr auto kReapEvery = std::chrono::milliseconds(500);
constexpr auto kTermGrace = std::chrono::milliseconds(1000);
// How long SIGKILL is sent again to what is still found: a process that was
// forked, or handed to this process by a parent that ended, while the last
// one was sent.
constexpr auto kKillFor = std::chrono::milliseconds(1000);
constexpr auto kLook = std::chrono::milliseconds(10);
// At most this many descendants are looked at.
constexpr size_t kMaxDescendants = 65536;

// Appends the process ids listed in a children file of /proc.
void AddChildren(const std::string& path, std::vector<pid_t>* found) {
  FILE* list = std::fopen(path.c_str(), "re");
  if (list == nullptr) return;
  long pid = 0;
  while (found->size() < kMaxDescendants && std::fscanf(list, "%ld", &pid) == 1) {
    if (pid > 0) found->push_back(static_cast<pid_t>(pid));
  }
  std::fclose(list);
}

// Appends the children of every thread of process pid.
void AddChildrenOf(pid_t pid, std::vector<pid_t>* found) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') {
      AddChildren(tasks + "/" + entry->d_name + "/children", found);
    }
  }
  closedir(dir);
}

// Whether the process has ended and waits to be reaped.
bool IsZombie(pid_t pid) {
  FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (stat == nullptr) return true;  // gone
  // "pid (name) state ...": the state follows the name's last ')'.
  char text[1024];
  const size_t length = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  const std::string_view line(text, length);
  const size_t end = line.rfind(')');
  const char state = end != std::string_view::npos && end + 2 < line.size() ? line[end + 2] : 0;
  return state == 'Z' || state == 'X';
}

// The descendants that still run.
std::vector<pid_t> LiveDescendants() {
  std::vector<pid_t> tree;
  AddChildrenOf(getpid(), &tree);
  for (size_t i = 0; i < tree.size() && tree.size() < kMaxDescendants; ++i) {
    AddChildrenOf(tree[i], &tree);
  }
  std::vector<pid_t> live;
  for (pid_t pid : tree) {
    if (!IsZombie(pid)) live.push_back(pid);
  }
  return live;
}

// Reaps the ended children of the main thread: the orphans adopted (the
// engine's own children are those of the users' threads).
void ReapAdopted() {
  std::vector<pid_t> children;
  AddChildren("/proc/self/task/" + std::to_string(getpid()) + "/children", &children);
  for (pid_t pid : children) {
    if (IsZombie(pid)) waitpid(pid, nullptr, WNOHANG);
  }
}

// The process groups of the processes, but dulp's own.
void AddGroups(const std::vector<pid_t>& pids, std::set<pid_t>* groups) {
  const pid_t ownGroup = getpgrp();
  for (pid_t pid : pids) {
    const pid_t group = getpgid(pid);
    if (group > 0 && group != ownGroup) groups->insert(group);
  }
}

// Signals each process, and each group: a group is reached whole, also the
// processes of it that changed parents meanwhile and are no longer found
// below dulp.
void Signal(const std::vector<pid_t>& pids, const std::set<pid_t>& groups, int signal) {
  for (pid_t group : groups) kill(-group, signal);
  for (pid_t pid : pids) kill(pid, signal);
}

}  // namespace

void AdoptOrphanedDescendants() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
  // The reaper takes no signal: Ctrl-C is for the thread that waits for it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(kReapEvery);
      ReapAdopted();
    }
  }).detach();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void EndDescendants() {
  std::vector<pid_t> live = LiveDescendants();
  if (live.empty()) return;
  std::set<pid_t> groups;
  AddGroups(live, &groups);
  Signal(live, groups, SIGTERM);
  const auto killAt = std::chrono::steady_clock::now() + kTermGrace;
  while (!(live = LiveDescendants()).empty() && std::chrono::steady_clock::now() < killAt) {
    AddGroups(live, &groups);
    std::this_thread::sleep_for(kLook);
  }
  // Every group seen is killed, whether or not a process of it is still
  // found; then what is still found, until nothing is.
  const auto giveUpAt = std::chrono::steady_clock::now() + kKillFor;
  do {
    AddGroups(live, &groups);
    Signal(live, groups, SIGKILL);
    std::this_thread::sleep_for(kLook);
    live = LiveDescendants();
  } while (!live.empty() && std::chrono::steady_clock::now() < giveUpAt);
}
