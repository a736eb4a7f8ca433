// The native stack check that Duktape makes before it goes deeper into C
// recursion (duk_config.h's DUK_USE_NATIVE_STACK_CHECK): true when the calling
// thread has less than a reserve of stack left.
#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kReserve = 256 * 1024;  // sanitizers make frames larger
#else
constexpr size_t kReserve = 96 * 1024;
#endif

// The lowest usable address of the calling thread's stack (it grows down);
// 0 when it cannot be told.
uintptr_t StackLimit() {
  thread_local uintptr_t limit = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return uintptr_t{0};
    void* low = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return rc == 0 ? reinterpret_cast<uintptr_t>(low) + kReserve : uintptr_t{0};
  }();
  return limit;
}

}  // namespace

extern "C" int dulp_jscript_native_stack_check(void) {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t limit = StackLimit();
  return limit != 0 && here < limit ? 1 : 0;
}
