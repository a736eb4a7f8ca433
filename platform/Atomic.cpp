#include "platform/Atomic.h"

#include <atomic>

namespace platform {

namespace {

// Every operation is sequentially consistent, as the interlocked operations the
// engine was written against are full barriers.
std::atomic_ref<int32_t> Ref(int32_t* target) { return std::atomic_ref<int32_t>(*target); }

// The atomic operations wrap in two's complement; the new value is worked out
// the same way, in unsigned arithmetic, so that it wraps too.
int32_t Wrapped(int32_t value, uint32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(value) + delta);
}

}  // namespace

int32_t InterlockedIncrement(int32_t* target) { return Wrapped(Ref(target).fetch_add(1), 1u); }

int32_t InterlockedDecrement(int32_t* target) { return Wrapped(Ref(target).fetch_sub(1), ~0u); }

int32_t InterlockedExchange(int32_t* target, int32_t value) { return Ref(target).exchange(value); }

int32_t InterlockedCompareExchange(int32_t* target, int32_t exchange, int32_t comparand) {
  // On failure compare_exchange_strong writes the current value into comparand,
  // which is then the previous value to return; on success it already is.
  Ref(target).compare_exchange_strong(comparand, exchange);
  return comparand;
}

int32_t InterlockedExchangeAdd(int32_t* target, int32_t value) { return Ref(target).fetch_add(value); }

int32_t InterlockedLoad(const int32_t* target) {
  // atomic_ref needs a mutable object; a load does not write through it.
  return Ref(const_cast<int32_t*>(target)).load();
}

}  // namespace platform
