/*
 * Implements the cursor-carrying byte buffer and its text sink. Storage comes from the optional
 * Allocator or from operator new, and growth goes through Reallocate, which copies the bytes in
 * use into a larger block and hands the old one back so the caller frees it only after reading
 * from it. The searches move the cursor, and CTextBuffer keeps one NUL at the end, counted in
 * length.
 */
#include "foundation/CByteBuffer.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

int UpperAscii(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

}  // namespace

CByteBuffer::CByteBuffer(Allocator* alloc, int32_t initialLength) : allocator(alloc) {
  if (initialLength > 0) {
    // Rounds up to a multiple of 256, e.g. 300 becomes 512; the 64-bit sum keeps a length near
    // INT32_MAX from overflowing, and AllocStorage then rejects the result.
    int64_t cap = (static_cast<int64_t>(initialLength) + 255) / 256 * 256;
    data = AllocStorage(cap);
    capacity = static_cast<int32_t>(cap);
    length = initialLength;
  }
}

CByteBuffer::CByteBuffer(const CByteBuffer& other)
    : allocator(other.allocator), growStep(other.growStep) {
  if (other.length > 0) {
    // The copy's capacity is exactly the source's length, not rounded to a step; an empty source
    // leaves data NULL but still copies length and cursor.
    data = AllocStorage(other.length);
    std::memcpy(data, other.data, static_cast<size_t>(other.length));
    capacity = other.length;
  }
  length = other.length;
  cursor = other.cursor;
}

// The source is left empty with its storage taken; its allocator and growStep remain.
CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      allocator(other.allocator),
      length(std::exchange(other.length, 0)),
      cursor(std::exchange(other.cursor, 0)),
      capacity(std::exchange(other.capacity, 0)),
      growStep(other.growStep) {}

CByteBuffer::~CByteBuffer() { Free(); }

char* CByteBuffer::AllocStorage(int64_t n) {
  // Sizes that capacity could not hold fail as bad_alloc, as does a NULL from the allocator.
  if (n > INT32_MAX) throw std::bad_alloc();
  if (allocator != nullptr) {
    void* p = allocator->Alloc(static_cast<int32_t>(n));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<char*>(p);
  }
  return static_cast<char*>(::operator new(static_cast<size_t>(n)));
}

void CByteBuffer::ReleaseStorage(char* p) {
  if (p == nullptr) return;
  if (allocator != nullptr) {
    allocator->Free(p);
  } else {
    ::operator delete(p);
  }
}

int64_t CByteBuffer::StepsFor(int64_t needed) const {
  int64_t missing = needed - capacity;
  if (missing <= 0) return 0;
  int64_t step = growStep > 0 ? growStep : 256;
  // Rounds the shortfall up to whole steps: capacity 256, needed 300 and step 256 give 256; a
  // growStep of 0 or less counts as 256.
  return (missing + step - 1) / step * step;
}

char* CByteBuffer::Reallocate(int64_t newCapacity) {
  char* grown = AllocStorage(newCapacity);
  if (length > 0) std::memcpy(grown, data, static_cast<size_t>(length));
  char* old = data;
  data = grown;
  capacity = static_cast<int32_t>(newCapacity);
  return old;
}

void CByteBuffer::Grow(int32_t n) {
  if (n <= 0) return;
  // Unlike SetLength and AppendBytes, this grows by exactly n, not in whole steps.
  ReleaseStorage(Reallocate(static_cast<int64_t>(capacity) + n));
}

void CByteBuffer::SetLength(int32_t n) {
  if (n < 0) n = 0;
  if (n > capacity) {
    // Bytes past the old length are left unset.
    ReleaseStorage(Reallocate(capacity + StepsFor(n)));
  }
  length = n;
  if (cursor > n) cursor = n;
}

CByteBuffer& CByteBuffer::AppendByte(uint8_t b) {
  if (length == capacity) {
    // A full buffer grows by exactly growStep, not by StepsFor.
    ReleaseStorage(Reallocate(static_cast<int64_t>(capacity) + growStep));
  }
  data[length] = static_cast<char>(b);
  length += 1;
  return *this;
}

void CByteBuffer::AppendBytes(const void* p, int32_t n) {
  if (n <= 0) return;
  char* old = nullptr;
  // Comparing against the spare room, capacity - length, cannot overflow as length + n could.
  if (n > capacity - length) {
    old = Reallocate(capacity + StepsFor(static_cast<int64_t>(length) + n));
  }
  // The old block is released only after the copy: p may lie inside it.
  std::memmove(data + length, p, static_cast<size_t>(n));
  length += n;
  ReleaseStorage(old);
}

int CByteBuffer::MatchAt(const char* text, int32_t n) const {
  if (n <= 0) return 1;
  // A negative cursor never matches.
  if (cursor < 0 || length - cursor < n) return 0;
  return std::memcmp(data + cursor, text, static_cast<size_t>(n)) == 0 ? 1 : 0;
}

int CByteBuffer::MatchAtNoCase(const char* text, int32_t n) const {
  if (n <= 0) return 1;
  if (cursor < 0 || length - cursor < n) return 0;
  const unsigned char* a = reinterpret_cast<const unsigned char*>(data + cursor);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
  for (int32_t i = 0; i < n; ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return 0;
  }
  return 1;
}

int32_t CByteBuffer::Find(const char* text, int32_t n) {
  // A negative cursor restarts the search at 0; an empty pattern matches at the cursor without
  // moving it, unless the cursor is already at the end.
  if (cursor < 0) cursor = 0;
  if (cursor >= length) {
    cursor = length;
    return -1;
  }
  if (n <= 0) return cursor;
  // memmem finds the same first match as MatchAt tried at each position, in
  // one pass over the bytes.
  const void* hit = memmem(data + cursor, static_cast<size_t>(length - cursor), text,
                           static_cast<size_t>(n));
  if (hit == nullptr) {
    cursor = length;
    return -1;
  }
  cursor = static_cast<int32_t>(static_cast<const char*>(hit) - data);
  return cursor;
}

int32_t CByteBuffer::FindNoCase(const char* text, int32_t n) {
  if (cursor < 0) cursor = 0;
  // Tries MatchAtNoCase at each position from the cursor in turn, leaving the cursor on the first
  // match.
  for (; cursor < length; ++cursor) {
    if (MatchAtNoCase(text, n)) return cursor;
  }
  return -1;
}

void CByteBuffer::Assign(const CByteBuffer& other) {
  if (&other == this) return;
  growStep = other.growStep;
  // Storage grows only when the source does not fit; otherwise the capacity is kept and bytes past
  // the new length are not cleared.
  if (other.length > capacity) {
    // The old contents are about to be overwritten: no copy is needed.
    int64_t grownCapacity = capacity + StepsFor(other.length);
    // Allocating before releasing keeps the old storage intact if the allocation throws.
    char* grown = AllocStorage(grownCapacity);
    ReleaseStorage(data);
    data = grown;
    capacity = static_cast<int32_t>(grownCapacity);
  }
  if (other.length > 0) std::memcpy(data, other.data, static_cast<size_t>(other.length));
  length = other.length;
  cursor = other.cursor;
}

CByteBuffer CByteBuffer::CopyRange(int32_t start, int32_t n) const {
  // Clamps the range, e.g. length 10, start 8 and n 5 copy 2 bytes; a negative n gives an empty
  // buffer.
  if (start < 0) start = 0;
  if (start > length) start = length;
  if (n > length - start) n = length - start;
  CByteBuffer out;
  if (n > 0) {
    // out has no allocator, so its storage comes from operator new.
    out.data = out.AllocStorage(n);
    std::memcpy(out.data, data + start, static_cast<size_t>(n));
    out.capacity = n;
    out.length = n;
  }
  return out;
}

void CByteBuffer::Free() {
  ReleaseStorage(data);
  data = nullptr;
  length = 0;
  cursor = 0;
  capacity = 0;
}

void CTextBuffer::Append(int /*reserved*/, const char* text) {
  CByteBuffer& b = buffer;
  if (b.length > 0) {
    b.length -= 1;  // the old terminator is overwritten
    // The cursor goes back to 0 on every append to a non-empty buffer.
    b.cursor = 0;
  }
  // AppendBytes grows in whole steps and copies before it releases the old
  // block, so text may come from this very buffer.
  b.AppendBytes(text, static_cast<int32_t>(std::strlen(text)));
  // AppendBytes may leave the buffer exactly full, so one more step makes room for the NUL; text
  // filling a capacity of 256 exactly grows it to 512.
  if (b.length == b.capacity) b.Grow(b.growStep);
  b.data[b.length] = '\0';
  b.length += 1;
}
