// Growable byte array with a cursor, and a text sink collecting lines in one.
//
// CByteBuffer grows in whole steps of growStep (or by an exact amount through
// Grow) and never shrinks while it lives. The cursor is the position at which
// the comparisons work; callers also set and advance it themselves.
#ifndef DULP_FOUNDATION_CBYTEBUFFER_H
#define DULP_FOUNDATION_CBYTEBUFFER_H

#include <cstdint>

class CByteBuffer {
 public:
  // Where storage comes from when not from operator new / operator delete.
  // Layout-sharing arrays (the pattern list's pointer array) use it as well.
  class Allocator {
   public:
    virtual void* Alloc(int32_t count) = 0;  // storage for count bytes
    virtual void Free(void* storage) = 0;

   protected:
    ~Allocator() = default;
  };

  char* data = nullptr;  // capacity bytes; NULL while capacity is 0
  Allocator* allocator = nullptr;
  int32_t length = 0;  // bytes in use
  int32_t cursor = 0;
  int32_t capacity = 0;
  int32_t growStep = 256;

  // initialLength > 0: storage of the smallest multiple of 256 that holds it,
  // and length = initialLength (contents undefined). Otherwise empty.
  explicit CByteBuffer(Allocator* alloc = nullptr, int32_t initialLength = 0);
  // Storage of exactly the source's length; bytes, length, cursor, allocator
  // and growStep copied.
  CByteBuffer(const CByteBuffer& other);
  CByteBuffer(CByteBuffer&& other) noexcept;
  CByteBuffer& operator=(const CByteBuffer& other) {
    Assign(other);
    return *this;
  }
  virtual ~CByteBuffer();

  // Adds n bytes of storage (n <= 0: nothing), keeping the bytes in use.
  void Grow(int32_t n);
  // length = n, growing in whole steps when needed; the cursor never stays
  // past the new length. A negative n counts as 0.
  void SetLength(int32_t n);
  CByteBuffer& AppendByte(uint8_t b);
  // Appends n bytes; p may point into this buffer's own storage.
  void AppendBytes(const void* p, int32_t n);

  // 1 when the n bytes at the cursor equal text's first n bytes (n <= 0: 1;
  // fewer than n bytes after the cursor: 0).
  int MatchAt(const char* text, int32_t n) const;
  // As MatchAt, with the ASCII letters compared in upper case.
  int MatchAtNoCase(const char* text, int32_t n) const;
  // Moves the cursor forward to the first match and returns its position, or
  // returns -1 with the cursor at length.
  int32_t Find(const char* text, int32_t n);
  int32_t FindNoCase(const char* text, int32_t n);

  // Takes other's bytes, length, cursor and growStep; keeps its own allocator.
  void Assign(const CByteBuffer& other);
  // A new buffer (no allocator, growStep 256) holding n bytes from start.
  // The range is clamped to the bytes in use.
  CByteBuffer CopyRange(int32_t start, int32_t n) const;
  CByteBuffer CopyPrefix(int32_t n) const { return CopyRange(0, n); }
  // Releases the storage; the buffer stays usable.
  void Free();

 private:
  char* AllocStorage(int64_t n);
  void ReleaseStorage(char* p);
  // The smallest multiple of growStep that, added to capacity, holds `needed`.
  int64_t StepsFor(int64_t needed) const;
  // Replaces the storage by one of newCapacity bytes holding the bytes in use
  // and returns the old block, which the caller releases after it has read
  // from it: a source inside the buffer stays valid across the growth.
  char* Reallocate(int64_t newCapacity);
};

// A text output with one operation. Every caller passes 0 as `reserved`.
class CTextSink {
 public:
  virtual ~CTextSink() = default;
  virtual void Append(int reserved, const char* text) = 0;
};

// A CTextSink collecting the text in memory, always NUL-terminated once
// anything was appended; buffer.length counts the terminator.
class CTextBuffer : public CTextSink {
 public:
  CByteBuffer buffer;

  CTextBuffer() = default;
  ~CTextBuffer() override = default;
  CTextBuffer(const CTextBuffer&) = default;
  CTextBuffer& operator=(const CTextBuffer&) = default;

  // text may point into the collected text itself.
  void Append(int reserved, const char* text) override;
  // The collected text, "" while nothing was appended.
  const char* Text() const { return buffer.length > 0 ? buffer.data : ""; }
};

#endif  // DULP_FOUNDATION_CBYTEBUFFER_H
