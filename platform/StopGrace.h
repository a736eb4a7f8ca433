// The grace of a stop: how long a run must have been aborting before a
// script still running is stopped by force. The time a script gets to notice
// the abort and end by itself; the run loop counts its own wait from it.
#ifndef DULP_PLATFORM_STOPGRACE_H
#define DULP_PLATFORM_STOPGRACE_H

#include <cstdint>

namespace platform {

constexpr int64_t kAbortGraceMs = 2000;

}  // namespace platform

#endif  // DULP_PLATFORM_STOPGRACE_H
