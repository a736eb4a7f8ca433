#include "platform/ChildProcesses.h"

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/Threads.h"

namespace platform {

namespace {

thread_local bool tUnblockInChildren = false;
thread_local bool tKeepChildren = false;
thread_local int tChildOutput = -1;

// Runs in the child of every fork of the process, on the copy of the thread
// that forked: only calls that are safe there.
void PrepareChild() {
  if (tUnblockInChildren) {
    sigset_t stops;
    sigemptyset(&stops);
    for (int stop : kStopSignals) sigaddset(&stops, stop);
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  }
  if (!tKeepChildren) return;
  setpgid(0, 0);
  if (tChildOutput >= 0) {
    dup2(tChildOutput, STDOUT_FILENO);
    dup2(tChildOutput, STDERR_FILENO);
  }
}

void NoteForkedChildren();

std::once_flag gForkHook;

void InstallForkHook() {
  std::call_once(gForkHook, [] { pthread_atfork(nullptr, &NoteForkedChildren, &PrepareChild); });
}

// The process groups that each thread's children lead. A thread's list is
// pruned of groups that are gone when it has doubled since the last prune.
struct ThreadGroups {
  std::vector<pid_t> groups;
  size_t pruneAt = 0;
};
constexpr size_t kFirstPrune = 64;

std::mutex gGroupsLock;
std::unordered_map<uint32_t, ThreadGroups>& Groups() {
  static auto* groups = new std::unordered_map<uint32_t, ThreadGroups>();  // lives to the end
  return *groups;
}

bool GroupExists(pid_t group) { return kill(-group, 0) == 0 || errno == EPERM; }

void NoteGroup(uint32_t threadId, pid_t group) {
  std::lock_guard<std::mutex> hold(gGroupsLock);
  ThreadGroups& mine = Groups()[threadId];
  if (std::find(mine.groups.begin(), mine.groups.end(), group) != mine.groups.end()) return;
  if (mine.groups.size() >= mine.pruneAt) {
    std::erase_if(mine.groups, [](pid_t g) { return !GroupExists(g); });
    mine.pruneAt = std::max(kFirstPrune, 2 * mine.groups.size());
  }
  mine.groups.push_back(group);
}

std::vector<pid_t> GroupsOf(uint32_t threadId, bool forget) {
  std::lock_guard<std::mutex> hold(gGroupsLock);
  auto found = Groups().find(threadId);
  if (found == Groups().end()) return {};
  std::vector<pid_t> groups = found->second.groups;
  if (forget) Groups().erase(found);
  return groups;
}

// At most this many processes of one thread's tree are signalled.
constexpr size_t kMaxTree = 4096;

// Appends the process ids listed in a children file of /proc.
void AddChildren(const char* path, std::vector<pid_t>* tree) {
  FILE* list = std::fopen(path, "re");
  if (list == nullptr) return;
  long pid = 0;
  while (tree->size() < kMaxTree && std::fscanf(list, "%ld", &pid) == 1) {
    if (pid > 0) tree->push_back(static_cast<pid_t>(pid));
  }
  std::fclose(list);
}

void AddThreadChildren(uint32_t threadId, std::vector<pid_t>* tree) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u/children", threadId);
  AddChildren(path, tree);
}

// In the parent after a fork of a thread that keeps its children: the new
// child, listed among the thread's children, is put in its group from this
// side too (whichever side comes first makes it), and the group is noted.
void NoteForkedChildren() {
  if (!tKeepChildren) return;
  const uint32_t self = GetCurrentThreadId();
  std::vector<pid_t> children;
  AddThreadChildren(self, &children);
  for (pid_t child : children) {
    if (getpgid(child) != child) setpgid(child, child);
    if (getpgid(child) == child) NoteGroup(self, child);
  }
}

// Appends the children of every thread of process pid.
void AddDescendants(pid_t pid, std::vector<pid_t>* tree) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task", static_cast<int>(pid));
  DIR* tasks = opendir(path);
  if (tasks == nullptr) return;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    char children[320];
    std::snprintf(children, sizeof children, "/proc/%d/task/%s/children", static_cast<int>(pid),
                  entry->d_name);
    AddChildren(children, tree);
  }
  closedir(tasks);
}

}  // namespace

void UnblockStopSignalsInChildren() {
  InstallForkHook();
  tUnblockInChildren = true;
}

void KeepThreadChildren(int output) {
  InstallForkHook();
  tKeepChildren = true;
  tChildOutput = output;
}

int ThreadChildOutput() { return tKeepChildren ? tChildOutput : -1; }

void NoteThreadChildGroup(int32_t group) {
  if (group > 0) NoteGroup(GetCurrentThreadId(), static_cast<pid_t>(group));
}

std::vector<int32_t> TakeThreadChildGroups() {
  tKeepChildren = false;
  tChildOutput = -1;
  const std::vector<pid_t> groups = GroupsOf(GetCurrentThreadId(), true);
  return {groups.begin(), groups.end()};
}

bool ChildGroupLeft(int32_t group) { return GroupExists(static_cast<pid_t>(group)); }

int32_t SignalThreadChildren(uint32_t threadId, int signal) {
  if (threadId == 0) return 0;
  // The whole tree is listed before any of it is signalled: a child that
  // ends leaves its own children to another parent, out of reach.
  std::vector<pid_t> tree;
  AddThreadChildren(threadId, &tree);
  for (size_t i = 0; i < tree.size() && tree.size() < kMaxTree; ++i) AddDescendants(tree[i], &tree);
  int32_t signalled = 0;
  for (pid_t pid : tree) {
    if (kill(pid, signal) == 0) ++signalled;
  }
  for (pid_t group : GroupsOf(threadId, false)) kill(-group, signal);
  return signalled;
}

}  // namespace platform
