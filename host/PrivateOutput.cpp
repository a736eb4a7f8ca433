#include "host/PrivateOutput.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Private descriptors are taken from here up, away from the small numbers
// that the process's next files get.
constexpr int kFirstPrivate = 10;

// Why stdout cannot take the report, found at the start: 0, or EBADF when
// descriptor 1 was closed.
int g_outputError = 0;

// A stream on the private descriptor, buffered as the one it replaces.
FILE* StreamOn(int fd, FILE* replaced) {
  FILE* stream = fdopen(fd, "w");
  if (stream == nullptr) return nullptr;
  if (replaced == stderr) {
    setvbuf(stream, nullptr, _IONBF, 0);
  } else if (isatty(fd)) {
    setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
  }
  return stream;
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

// Opens /dev/null on fd, which is closed. Descriptors are handed out lowest
// first, so the open lands on fd unless a lower one is closed too: holding
// them in order fills each.
void HoldOnNull(int fd) {
  const int held = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  if (held < 0 || held == fd) return;
  dup2(held, fd);
  close(held);
}

// Does nothing: with a handler set, a write on a broken pipe returns EPIPE.
// Unlike an ignored signal, a handled one is back at its default in every
// program a child process starts.
void OnBrokenPipe(int) {}

}  // namespace

void KeepOutputPrivate() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (!IsOpen(STDOUT_FILENO)) g_outputError = EBADF;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (!IsOpen(fd)) HoldOnNull(fd);
  }
  struct sigaction brokenPipe = {};
  brokenPipe.sa_handler = OnBrokenPipe;
  sigemptyset(&brokenPipe.sa_mask);
  brokenPipe.sa_flags = SA_RESTART;
  sigaction(SIGPIPE, &brokenPipe, nullptr);

  const int out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, kFirstPrivate);
  const int err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, kFirstPrivate);
  const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  FILE* newOut = out >= 0 ? StreamOn(out, stdout) : nullptr;
  FILE* newErr = err >= 0 ? StreamOn(err, stderr) : nullptr;
  if (newOut == nullptr || newErr == nullptr || nowhere < 0) {
    if (newOut != nullptr) std::fclose(newOut); else if (out >= 0) close(out);
    if (newErr != nullptr) std::fclose(newErr); else if (err >= 0) close(err);
    if (nowhere >= 0) close(nowhere);
    return;
  }
  dup2(nowhere, STDOUT_FILENO);
  dup2(nowhere, STDERR_FILENO);
  close(nowhere);
  // The C library's streams are variables of its own, made to be set.
  stdout = newOut;
  stderr = newErr;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(err)));
#endif
}

int WriteFinalOutput(const std::string& text) {
  int error = g_outputError;
  // A failed write that left errno unset still failed.
  const auto failure = [] { return errno != 0 ? errno : EIO; };
  errno = 0;
  if (error == 0 && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    error = failure();
  }
  if (std::fflush(stdout) != 0 && error == 0) error = failure();
  FILE* nowhere = std::fopen("/dev/null", "we");
  if (nowhere == nullptr) return error;
  errno = 0;
  if (std::fclose(stdout) != 0 && error == 0) error = failure();
  stdout = nowhere;
  return error;
}
