// The native stack check that Duktape makes before it goes deeper into C
// recursion (duk_config.h's DUK_USE_NATIVE_STACK_CHECK): true when the calling
// thread has less than a reserve of stack left.
#include <cstddef>
#include <cstdint>

#include "platform/ascript/ThreadStack.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kReserve = 256 * 1024;  // sanitizers make frames larger
#else
constexpr size_t kReserve = 96 * 1024;
#endif

// The lowest address the calling thread's stack may reach before the check
// answers true; 0 when it cannot be told.
uintptr_t StackLimit() {
  uintptr_t low = platform::ThreadStackLow();
  return low != 0 ? low + kReserve : 0;
}

}  // namespace

extern "C" int dulp_jscript_native_stack_check(void) {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t limit = StackLimit();
  return limit != 0 && here < limit ? 1 : 0;
}
