/*
 * Frees C-library allocations, skipping the call for a null pointer.
 */
#include "foundation/Memory.h"

#include <cstdlib>

void FreeIfNotNull(void* p) {
  if (p != nullptr) std::free(p);
}
