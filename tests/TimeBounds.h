// How long the tests wait, and the waits themselves.
//
// The tests must pass on a machine loaded many times over (scripts/test.sh
// --stress runs them beside three busy loops a core, under the sanitizers
// too), so no bound here is a goal for speed. A wait for an event ends as
// soon as the event comes and gives up only after kEventMs. A bound on how
// long something took tells an end from a run into the time-out it was
// meant to beat: the test sets that time-out to kTimeoutSeconds and the
// bound is kSlackMs, far below it. How fast the code is, bench/ measures.
#ifndef DULP_TESTS_TIMEBOUNDS_H
#define DULP_TESTS_TIMEBOUNDS_H

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace timebounds {

// The longest wait for something that must happen: a peer's start, a
// thread's arrival in its blocking call, bytes on their way over loopback.
constexpr int kEventMs = 60000;

// The time-out a test gives a call that something else must end first.
constexpr int kTimeoutSeconds = 60;

// What a loaded machine may add to a wait the code times exactly: an upper
// bound is the exact time plus this. It also bounds an end that must come
// "at once": a third of kTimeoutSeconds, so that a call that ran into its
// time-out can never pass for one that was ended.
constexpr int64_t kSlackMs = 20000;
static_assert(kSlackMs * 3 <= kTimeoutSeconds * 1000, "the slack must stay far below the time-out");

// Milliseconds on the steady clock, for moments taken on two threads.
inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Polls done() every 2 ms until it holds or timeoutMs have passed; whether
// it held.
template <typename Predicate>
bool WaitUntil(Predicate done, int timeoutMs = kEventMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The kernel's id of the calling thread.
inline pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Whether thread tid of this process sleeps in the kernel: state S in
// /proc/self/task/TID/stat, as in a blocking receive, send, poll or connect.
inline bool ThreadIsAsleep(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "TID (NAME) STATE ...": the name may hold spaces and parentheses.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
}

// Threads of this process for which counted(tid) holds.
template <typename Predicate>
int CountThreads(Predicate counted) {
  int n = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (const dirent* entry = readdir(tasks)) {
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (tid > 0 && counted(tid)) ++n;
  }
  closedir(tasks);
  return n;
}

// Whether thread tid of this process has ended: the kernel lets go of a
// thread's task once the thread's last instruction has run.
inline bool ThreadHasEnded(pid_t tid) {
  return access(("/proc/self/task/" + std::to_string(tid)).c_str(), F_OK) != 0;
}

// Waits until thread tid has gone to sleep in the kernel (see ThreadIsAsleep)
// after `entered` was set just before its blocking call; whether it did.
template <typename Flag>
bool WaitUntilBlocked(pid_t tid, const Flag& entered, int timeoutMs = kEventMs) {
  return WaitUntil([&] { return entered.load() && ThreadIsAsleep(tid); }, timeoutMs);
}

}  // namespace timebounds

#endif  // DULP_TESTS_TIMEBOUNDS_H
