#include "foundation/CHashTable.h"

// Multiplicative string hash. The first byte is counted twice (it seeds h and
// is then folded in again), bytes are unsigned, and every step wraps modulo
// 2^32 before the final remainder.
uint32_t HashName(const char* key) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
  uint32_t h = p[0];
  for (; *p != 0; ++p) h = *p + 38u * h;
  return (19u * h + 12451u) % 8882693u;
}
