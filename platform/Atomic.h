// Interlocked operations on shared 32-bit counters.
//
// The engine's shared counters (pages done, requests issued, status and error
// counts, reference counts) are plain int32_t fields that several threads
// change at once. These functions give them the results the engine was
// written against: increment and decrement return the new value, the
// exchanges return the value the target held before.
#ifndef DULP_PLATFORM_ATOMIC_H
#define DULP_PLATFORM_ATOMIC_H
#include <cstdint>

namespace platform {

// Adds 1 to *target and returns the new value.
int32_t InterlockedIncrement(int32_t* target);

// Subtracts 1 from *target and returns the new value.
int32_t InterlockedDecrement(int32_t* target);

// Stores value into *target and returns the previous value.
int32_t InterlockedExchange(int32_t* target, int32_t value);

// Stores exchange into *target when it equals comparand; returns the value
// *target held before, whether or not the store took place.
int32_t InterlockedCompareExchange(int32_t* target, int32_t exchange, int32_t comparand);

// Adds value to *target and returns the previous value.
int32_t InterlockedExchangeAdd(int32_t* target, int32_t value);

// Reads *target atomically. Counters and flags that other threads change with
// the operations above are read through this, so the read is not a data race.
int32_t InterlockedLoad(const int32_t* target);

}  // namespace platform

#endif  // DULP_PLATFORM_ATOMIC_H
