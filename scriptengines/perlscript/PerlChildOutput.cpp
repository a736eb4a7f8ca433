#include "scriptengines/perlscript/PerlChildOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <new>
#include <string>

#include "platform/ascript/ScriptChildren.h"
#include "scriptengines/perlscript/PerlValues.h"
// Perl's headers last (see PerlApi.h).
#include "scriptengines/perlscript/PerlObjects.h"

namespace {

constexpr int kPipeBytes = 1 << 20;
// Read at most this much at one point, so that a child that writes without
// end does not hold the script there.
constexpr size_t kMostTakenAtOnce = size_t{1} << 20;

// The descriptor the children write into when there is no pipe.
int Nowhere() {
  static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

}  // namespace

void KeepScriptChildren(PerlRun& run) {
  if (run.childOutputRead < 0) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      fcntl(ends[0], F_SETFL, O_NONBLOCK);
      fcntl(ends[1], F_SETPIPE_SZ, kPipeBytes);  // the default size when refused
      run.childOutputRead = ends[0];
      run.childOutputWrite = ends[1];
    }
  }
  platform::KeepThreadChildren(run.childOutputWrite >= 0 ? run.childOutputWrite : Nowhere());
}

void TakeChildOutput(PerlRun& run) {
  if (run.childOutputRead < 0) return;
  char chunk[16384];
  size_t taken = 0;
  while (taken < kMostTakenAtOnce) {
    const ssize_t got = read(run.childOutputRead, chunk, sizeof chunk);
    if (got <= 0) break;
    taken += static_cast<size_t>(got);
    if (run.host == nullptr) continue;
    try {
      run.host->WriteOutput(Utf16ToUtf8(PerlTextToUtf16(chunk, static_cast<size_t>(got), false)));
    } catch (const std::bad_alloc&) {
      // The output is not the script's to fail on: dropped.
    }
  }
}

void EndScriptChildren(PerlRun& run) {
  platform::EndThreadChildren();
  TakeChildOutput(run);
  for (int* fd : {&run.childOutputRead, &run.childOutputWrite}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}
