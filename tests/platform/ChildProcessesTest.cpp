// Children of the engine's threads: the signal mask they start with, and
// the signal of a thread's whole tree of children.
#include "platform/ChildProcesses.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Threads.h"

extern char** environ;

namespace {

constexpr uint64_t kSigintBit = 1u << (SIGINT - 1);
constexpr uint64_t kSigtermBit = 1u << (SIGTERM - 1);

// What a thread that blocks SIGINT and SIGTERM (as a host that takes them on
// a thread of its own makes every other thread do) sees of its fork's mask.
struct ForkProbe {
  bool unblockInChildren = false;
  uint64_t childMask = ~0ull;
};

// Forks; the child sends its blocked-signal mask (the SigBlk line of its
// status, read with calls that are safe after a fork) and ends.
uint32_t ForkAndReadMask(void* arg) {
  auto* probe = static_cast<ForkProbe*>(arg);
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  if (probe->unblockInChildren) platform::UnblockStopSignalsInChildren();
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 1;
  const pid_t pid = fork();
  if (pid == 0) {
    char status[4096];
    const int fd = open("/proc/self/status", O_RDONLY);
    const ssize_t n = fd >= 0 ? read(fd, status, sizeof status) : -1;
    if (n > 0) (void)!write(pipeEnds[1], status, static_cast<size_t>(n));
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  close(pipeEnds[0]);
  waitpid(pid, nullptr, 0);
  const size_t at = text.find("SigBlk:");
  if (at != std::string::npos) probe->childMask = std::strtoull(text.c_str() + at + 7, nullptr, 16);
  return 0;
}

TEST(ChildProcesses, ChildrenOfAUserThreadStartWithTheStopSignalsUnblocked) {
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "asked" : "not asked");
    ForkProbe probe;
    probe.unblockInChildren = asked;
    platform::Handle thread = platform::StartThread(&ForkAndReadMask, &probe, 0);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(platform::WaitForSingleObject(thread, 30000), platform::kWaitObject0);
    platform::CloseHandle(thread);
    ASSERT_NE(probe.childMask, ~0ull);
    EXPECT_EQ((probe.childMask & kSigintBit) != 0, !asked);
    EXPECT_EQ((probe.childMask & kSigtermBit) != 0, !asked);
  }
}

// A thread that runs a shell, which runs a command of its own and waits.
struct ShellRun {
  std::atomic<pid_t> shell{0};
  int status = 0;
};

uint32_t RunShell(void* arg) {
  auto* run = static_cast<ShellRun*>(arg);
  char sh[] = "/bin/sh";
  char dashC[] = "-c";
  char command[] = "sleep 30; true";
  char* argv[] = {sh, dashC, command, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) return 1;
  run->shell = pid;
  waitpid(pid, &run->status, 0);
  return 0;
}

bool HasChildren(pid_t pid) {
  const std::string path =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  FILE* list = std::fopen(path.c_str(), "r");
  if (list == nullptr) return false;
  int pidRead = 0;
  const bool any = std::fscanf(list, "%d", &pidRead) == 1;
  std::fclose(list);
  return any;
}

TEST(ChildProcesses, AThreadsChildrenAndTheirsAreSignalled) {
  ShellRun run;
  platform::Handle thread = platform::StartThread(&RunShell, &run, 0);
  ASSERT_NE(thread, nullptr);
  // Until the shell has started its command, for at most 30 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((run.shell == 0 || !HasChildren(run.shell)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(run.shell != 0 && HasChildren(run.shell));
  EXPECT_EQ(platform::SignalThreadChildren(platform::GetThreadId(thread), SIGTERM), 2);
  ASSERT_EQ(platform::WaitForSingleObject(thread, 30000), platform::kWaitObject0);
  platform::CloseHandle(thread);
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGTERM) << run.status;
  EXPECT_EQ(platform::SignalThreadChildren(0, SIGTERM), 0);
}

}  // namespace
