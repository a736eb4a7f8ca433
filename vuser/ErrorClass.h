// The four classes of a failed page, in the order of CTestSet::errorCounts:
// HTTP, network, content check, time-out. Every counter kept by class uses
// this order, and ErrorTally is the one tally of failures by class.
#ifndef DULP_VUSER_ERRORCLASS_H
#define DULP_VUSER_ERRORCLASS_H

#include <cstdint>

#include "include/dulpcore.h"

constexpr int kErrorClasses = 4;

// The class slot of a PageResult, or -1 for a success, a page that did not
// run and a negative value of no class.
inline int ErrorClassSlot(int32_t result) {
  switch (result) {
    case PAGE_RESULT_HTTP_ERROR: return 0;
    case PAGE_RESULT_NETWORK_ERROR: return 1;
    case PAGE_RESULT_CONTENT_FAILED: return 2;
    case PAGE_RESULT_TIMEOUT: return 3;
    default: return -1;
  }
}

// Failed pages by class. Plain data: whoever keeps one is its one writer.
struct ErrorTally {
  int64_t http = 0;
  int64_t network = 0;
  int64_t contentCheck = 0;
  int64_t timeout = 0;

  // The count of a class slot (ErrorClassSlot's order), 0 <= slot < 4.
  int64_t& Slot(int slot) {
    int64_t* const counts[kErrorClasses] = {&http, &network, &contentCheck, &timeout};
    return *counts[slot];
  }
  int64_t Slot(int slot) const { return const_cast<ErrorTally*>(this)->Slot(slot); }

  // Counts a result in its class; a success, a page that did not run and a
  // value of no class count nowhere, so the classes add up to the total.
  void Count(int32_t result) {
    const int slot = ErrorClassSlot(result);
    if (slot >= 0) ++Slot(slot);
  }
  void Add(const ErrorTally& other) {
    for (int slot = 0; slot < kErrorClasses; ++slot) Slot(slot) += other.Slot(slot);
  }
  int64_t Total() const { return http + network + contentCheck + timeout; }
};

#endif  // DULP_VUSER_ERRORCLASS_H
