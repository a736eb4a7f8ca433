#include "host/PrivateOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Private descriptors are taken from here up, away from the small numbers
// that the process's next files get.
constexpr int kFirstPrivate = 10;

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

}  // namespace

void KeepOutputPrivate() {
  std::fflush(stdout);
  std::fflush(stderr);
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
