// The four classes of a failed page, in the order of CTestSet::errorCounts:
// HTTP, network, content check, time-out. Every counter kept by class uses
// this order.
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

#endif  // DULP_VUSER_ERRORCLASS_H
