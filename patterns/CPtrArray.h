// A growable array of pointers with the layout of CByteBuffer. It does not own
// what its pointers point to.
#ifndef DULP_PATTERNS_CPTRARRAY_H
#define DULP_PATTERNS_CPTRARRAY_H

#include <cstdint>

#include "foundation/CByteBuffer.h"

class CPtrArray {
 public:
  void** items = nullptr;
  CByteBuffer::Allocator* allocator = nullptr;  // NULL: operator new/delete
  int32_t count = 0;
  int32_t cursor = 0;
  int32_t capacity = 0;
  int32_t growStep = 256;

  explicit CPtrArray(CByteBuffer::Allocator* alloc = nullptr) : allocator(alloc) {}
  virtual ~CPtrArray();
  CPtrArray(const CPtrArray&) = delete;
  CPtrArray& operator=(const CPtrArray&) = delete;

  // Appends one pointer, growing by growStep when full: 1, or 0 when no
  // storage could be had.
  int32_t Add(void* item);
  // Releases the storage; count, cursor and capacity 0.
  void Free();

 private:
  void** Allocate(int32_t n);
  void Release(void** storage);
};

#endif  // DULP_PATTERNS_CPTRARRAY_H
