// The calling thread's stack, for the engines that bound their recursion by
// the room left on it rather than by a count.
#ifndef DULP_PLATFORM_ASCRIPT_THREADSTACK_H
#define DULP_PLATFORM_ASCRIPT_THREADSTACK_H
#include <cstdint>

namespace platform {

// The lowest usable address of the calling thread's stack (it grows down
// toward it), or 0 when it cannot be told. Found once per thread. The
// sanitizer runtimes keep large blocks of their own at the stack's top, so
// room is to be measured against this end, not from the top.
uintptr_t ThreadStackLow();

}  // namespace platform

#endif  // DULP_PLATFORM_ASCRIPT_THREADSTACK_H
