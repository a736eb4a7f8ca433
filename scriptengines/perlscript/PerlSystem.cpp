#include "scriptengines/perlscript/PerlSystem.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ascript/ScriptChildren.h"
#include "scriptengines/perlscript/PerlChildOutput.h"
// Perl's headers last (see PerlApi.h).
#include "scriptengines/perlscript/PerlObjects.h"

extern char** environ;

namespace {

// How often the wait for a child looks at the script's stop.
constexpr int kStopLookMs = 50;

// The characters that make Perl hand a command line to the shell.
constexpr char kShellCharacters[] = "$&*(){}[]'\";\\|?<>~`\n";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The program and its arguments for one command line, as Perl splits it:
// /bin/sh -c for a line with shell syntax, else its words.
std::vector<std::string> CommandWords(std::string line) {
  size_t start = 0;
  while (start < line.size() && IsSpace(line[start])) ++start;
  line.erase(0, start);
  bool shell = (line.size() > 1 && line[0] == '.' && IsSpace(line[1])) ||
               (line.compare(0, 4, "exec") == 0 && line.size() > 4 && IsSpace(line[4]));
  size_t word = 0;
  while (word < line.size() && IsWordChar(line[word])) ++word;
  if (word < line.size() && line[word] == '=') shell = true;  // VAR=value command
  for (size_t i = 0; !shell && i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || IsAlpha(c) || std::strchr(kShellCharacters, c) == nullptr) continue;
    if (c == '\n' && i + 1 == line.size()) {
      line.pop_back();  // one trailing line end is dropped
      break;
    }
    shell = true;
  }
  if (shell) return {"/bin/sh", "-c", line};
  std::vector<std::string> words;
  for (size_t i = 0; i < line.size();) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    const size_t begin = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    if (i > begin) words.emplace_back(line, begin, i - begin);
  }
  return words;
}

// What one run of a child came to, in plain data: the XSUB may leave by a
// jump (a stopped script ends at once) after every C++ object is gone.
struct ChildOutcome {
  int status = -1;      // the wait status, or -1 when the child did not start
  int error = 0;        // errno when it did not start
  bool stopped = false; // the script is to stop
};

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& words, int* error) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  // The script's own output for the child's, never the process's.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  const int output = platform::ThreadChildOutput();
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&files, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, output, STDERR_FILENO);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int stop : platform::kStopSignals) {
    sigdelset(&mask, stop);
    sigaddset(&defaults, stop);
  }
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // A process group of its own, so that a stop reaches what a shell child
  // starts in turn.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  *error = program.empty() ? ENOENT
                           : posix_spawnp(&pid, program.c_str(), &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (*error != 0) return -1;
  platform::NoteThreadChildGroup(pid);
  return pid;
}

// Whether a process of the group is left.
bool GroupLeft(pid_t group) { return kill(-group, 0) == 0 || errno == EPERM; }

// Waits for the child, in slices that look at the script's stop and hand on
// what the script's children wrote; once it is to stop, the child's group is
// asked to end and, a grace later, killed: also when the child itself has
// ended and left others in its group (a shell that ignores SIGTERM, a
// background command).
void WaitForChild(pTHX_ pid_t pid, ChildOutcome* outcome) {
  PerlRun* run = CurrentPerlRun();
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  int64_t killAt = -1;
  bool ended = false;
  for (;;) {
    if (!ended) {
      int status = 0;
      const pid_t got = waitpid(pid, &status, WNOHANG);
      if (got == pid) {
        outcome->status = status;
        ended = true;
      } else if (got < 0 && errno != EINTR) {
        outcome->error = errno;
        ended = true;
      }
    }
    if (run != nullptr) TakeChildOutput(*run);
    if (!outcome->stopped && run != nullptr && ScriptMustStop(aTHX_ run)) {
      outcome->stopped = true;
      kill(-pid, SIGTERM);
      killAt = NowMs() + platform::kChildEndGraceMs;
    }
    if (killAt >= 0 && ended && !GroupLeft(pid)) {
      killAt = -1;  // the whole group is gone
    } else if (killAt >= 0 && NowMs() >= killAt) {
      kill(-pid, SIGKILL);
      killAt = -1;
    }
    if (ended && killAt < 0) break;
    pollfd ready[2] = {{ended ? -1 : pidfd, POLLIN, 0},
                       {run != nullptr ? run->childOutputRead : -1, POLLIN, 0}};
    if (ready[0].fd >= 0 || ready[1].fd >= 0) {
      poll(ready, 2, kStopLookMs);
    } else {
      usleep(kStopLookMs * 1000);
    }
  }
  if (pidfd >= 0) close(pidfd);
}

ChildOutcome RunChild(pTHX_ const std::string* really, std::vector<std::string> args) {
  ChildOutcome outcome;
  if (PerlRun* run = CurrentPerlRun()) KeepScriptChildren(*run);
  const bool commandLine = really == nullptr && args.size() == 1;
  std::vector<std::string> words = commandLine ? CommandWords(args[0]) : args;
  const std::string program = really != nullptr ? *really : words.empty() ? "" : words[0];
  pid_t pid = Spawn(program, words, &outcome.error);
  // A command line naming a file that is no program goes to the shell.
  if (pid < 0 && outcome.error == ENOEXEC && commandLine) {
    pid = Spawn("/bin/sh", {"/bin/sh", "-c", args[0]}, &outcome.error);
  }
  if (pid < 0) return outcome;
  WaitForChild(aTHX_ pid, &outcome);
  return outcome;
}

ChildOutcome RunSystemArguments(pTHX_ SV** first, SV** last, SV* really) {
  std::vector<std::string> args;
  for (SV** arg = first; arg <= last; ++arg) {
    STRLEN length = 0;
    const char* bytes = SvPV(*arg, length);
    args.emplace_back(bytes, length);
  }
  if (really == nullptr) return RunChild(aTHX_ nullptr, std::move(args));
  STRLEN length = 0;
  const char* bytes = SvPV(really, length);
  const std::string program(bytes, length);
  return RunChild(aTHX_ &program, std::move(args));
}

// The system op: its arguments between the mark and the stack pointer, the
// program first when the op was written with a block.
OP* RunSystemOp(pTHX) {
  dSP;
  dMARK;
  dORIGMARK;
  dTARGET;
  PERL_FLUSHALL_FOR_CHILD;
  SV* really = nullptr;
  if (PL_op->op_flags & OPf_STACKED) really = *++MARK;
  const ChildOutcome outcome = RunSystemArguments(aTHX_ MARK + 1, SP, really);
  SP = ORIGMARK;
  PUTBACK;
  if (outcome.stopped) {
    PerlRun* run = CurrentPerlRun();
    if (run != nullptr) EndStoppedScript(aTHX_ run);
  }
  if (outcome.status == -1) {
    errno = outcome.error;
    STATUS_NATIVE_CHILD_SET(-1);
  } else {
    STATUS_NATIVE_CHILD_SET(outcome.status);
  }
  SPAGAIN;
  XPUSHi(STATUS_CURRENT);
  RETURN;
}

}  // namespace

void InstallPerlSystem() { PL_ppaddr[OP_SYSTEM] = RunSystemOp; }
