#include "platform/ChildProcesses.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace platform {

namespace {

thread_local bool tUnblockInChildren = false;

// Runs in the child of every fork of the process, on the copy of the thread
// that forked.
void UnblockInChild() {
  if (!tUnblockInChildren) return;
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
}

std::once_flag gForkHook;

// At most this many processes of one thread's tree are signalled.
constexpr size_t kMaxTree = 4096;

// Appends the process ids listed in a children file of /proc.
void AddChildren(const char* path, std::vector<pid_t>* tree) {
  FILE* list = std::fopen(path, "r");
  if (list == nullptr) return;
  long pid = 0;
  while (tree->size() < kMaxTree && std::fscanf(list, "%ld", &pid) == 1) {
    if (pid > 0) tree->push_back(static_cast<pid_t>(pid));
  }
  std::fclose(list);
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
  std::call_once(gForkHook, [] { pthread_atfork(nullptr, nullptr, &UnblockInChild); });
  tUnblockInChildren = true;
}

int32_t SignalThreadChildren(uint32_t threadId, int signal) {
  if (threadId == 0) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u/children", threadId);
  // The whole tree is listed before any of it is signalled: a child that
  // ends leaves its own children to another parent, out of reach.
  std::vector<pid_t> tree;
  AddChildren(path, &tree);
  for (size_t i = 0; i < tree.size() && tree.size() < kMaxTree; ++i) AddDescendants(tree[i], &tree);
  int32_t signalled = 0;
  for (pid_t pid : tree) {
    if (kill(pid, signal) == 0) ++signalled;
  }
  return signalled;
}

}  // namespace platform
