/*
 * Checks the platform's Interlocked calls. A table of single-threaded cases pins each call's
 * return value and its effect on the target, including wraparound at the int32 limits. Threaded
 * tests then show that concurrent increments, adds and a compare-exchange spin lock lose no
 * update. A last test shows that, of concurrent decrements, exactly one sees zero.
 */
#include "platform/Atomic.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

namespace {

using platform::InterlockedCompareExchange;
using platform::InterlockedDecrement;
using platform::InterlockedExchange;
using platform::InterlockedExchangeAdd;
using platform::InterlockedIncrement;
using platform::InterlockedLoad;

// Each case: the target's value before, the operation, the expected result and
// the target's value after.
struct AtomicCase {
  // Printed with a failure to name the case.
  const char* what;
  int32_t before;
  // Each lambda captures nothing, so it converts to this plain function pointer.
  int32_t (*op)(int32_t*);
  int32_t result;
  int32_t after;
};

// Increment and Decrement return the new value, while Exchange, ExchangeAdd and CompareExchange
// return the old one. CompareExchange(t, 8, 3) stores 8 only when *t is 3, so the exchange value
// comes before the comparand.
TEST(Atomic, ResultsMatchTheInterlockedConvention) {
  const AtomicCase cases[] = {
      {"increment returns the new value", 5, [](int32_t* t) { return InterlockedIncrement(t); }, 6, 6},
      {"decrement returns the new value", 5, [](int32_t* t) { return InterlockedDecrement(t); }, 4, 4},
      {"decrement to zero", 1, [](int32_t* t) { return InterlockedDecrement(t); }, 0, 0},
      {"increment wraps", INT32_MAX, [](int32_t* t) { return InterlockedIncrement(t); }, INT32_MIN, INT32_MIN},
      {"decrement wraps", INT32_MIN, [](int32_t* t) { return InterlockedDecrement(t); }, INT32_MAX, INT32_MAX},
      {"exchange returns the old value", 7, [](int32_t* t) { return InterlockedExchange(t, 9); }, 7, 9},
      {"exchange-add returns the old value", 7, [](int32_t* t) { return InterlockedExchangeAdd(t, -10); }, 7, -3},
      {"compare-exchange stores on a match", 3,
       [](int32_t* t) { return InterlockedCompareExchange(t, 8, 3); }, 3, 8},
      {"compare-exchange keeps on a mismatch", 4,
       [](int32_t* t) { return InterlockedCompareExchange(t, 8, 3); }, 4, 4},
      {"load reads the value", -12, [](int32_t* t) { return InterlockedLoad(t); }, -12, -12},
  };
  for (const AtomicCase& c : cases) {
    int32_t target = c.before;
    EXPECT_EQ(c.op(&target), c.result) << c.what;
    EXPECT_EQ(target, c.after) << c.what;
  }
}

// 8 threads × 20000 rounds give 160000 increments and a sum of 480000, both well inside int32.
TEST(Atomic, ConcurrentUpdatesAreNotLost) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  int32_t counter = 0;
  int32_t sum = 0;
  int32_t spinLock = 0;
  int32_t guarded = 0;  // changed only while spinLock is held
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        InterlockedIncrement(&counter);
        InterlockedExchangeAdd(&sum, 3);
        // CompareExchange returns the value it found, so any nonzero result means another thread
        // holds the lock and this one keeps spinning.
        while (InterlockedCompareExchange(&spinLock, 1, 0) != 0) {
        }
        ++guarded;
        // Releasing through an atomic exchange rather than a plain store publishes the change to
        // guarded before the next holder reads it.
        InterlockedExchange(&spinLock, 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(InterlockedLoad(&counter), kThreads * kRounds);
  EXPECT_EQ(InterlockedLoad(&sum), 3 * kThreads * kRounds);
  // guarded is updated with a plain ++, so an exact total shows that the spin lock let only one
  // thread in at a time.
  EXPECT_EQ(guarded, kThreads * kRounds);
}

// Eight threads each decrement once from 8, so only the eighth decrement returns 0.
TEST(Atomic, ExactlyOneDecrementReachesZero) {
  // The reference-count pattern: of many concurrent releases, only one sees 0.
  constexpr int kThreads = 8;
  int32_t references = kThreads;
  int32_t zeroes = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      if (InterlockedDecrement(&references) == 0) InterlockedIncrement(&zeroes);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(zeroes, 1);
  EXPECT_EQ(references, 0);
}

}  // namespace
