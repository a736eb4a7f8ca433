/*
 * Keeps a growable array of raw pointers, taking storage from the given allocator or from nothrow
 * operator new, and reports failure as 0 instead of throwing.
 */
#include "patterns/CPtrArray.h"

#include <cstring>
#include <new>

CPtrArray::~CPtrArray() { Free(); }

void** CPtrArray::Allocate(int32_t n) {
  const size_t bytes = static_cast<size_t>(n) * sizeof(void*);
  if (allocator != nullptr) return static_cast<void**>(allocator->Alloc(static_cast<int32_t>(bytes)));
  return static_cast<void**>(::operator new(bytes, std::nothrow));
}

void CPtrArray::Release(void** storage) {
  if (storage == nullptr) return;
  if (allocator != nullptr) {
    allocator->Free(storage);
  } else {
    ::operator delete(storage);
  }
}

int32_t CPtrArray::Add(void* item) {
  if (count == capacity) {
    // The bound keeps the entry count at or below 0x0fffffff, so the byte count handed to the
    // allocator as int32 stays in range for pointers of up to 8 bytes.
    if (capacity > 0x0fffffff - growStep) return 0;
    void** grown = Allocate(capacity + growStep);
    // When no storage is had, the old array, count and capacity stay as they were.
    if (grown == nullptr) return 0;
    if (count > 0) memcpy(grown, items, static_cast<size_t>(count) * sizeof(void*));
    Release(items);
    items = grown;
    capacity += growStep;
  }
  items[count++] = item;
  return 1;
}

void CPtrArray::Free() {
  Release(items);
  items = nullptr;
  count = 0;
  cursor = 0;
  capacity = 0;
}
