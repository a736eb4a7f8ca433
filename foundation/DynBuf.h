// Growable byte string whose handle is the address of its first data byte.
//
// The block holds, in this order, the capacity (int32), the length (int32)
// and capacity + 1 data bytes, so the terminator always fits and the handle
// can be read as a NUL-terminated text. Data may hold NUL bytes of their own;
// the length counts them. Appending may move the block, so every call that
// can grow takes the address of the owner's pointer; a copy of the handle is
// stale after such a call.
#ifndef DULP_FOUNDATION_DYNBUF_H
#define DULP_FOUNDATION_DYNBUF_H

#include <cstdint>

// A new, empty DynBuf able to hold `capacity` bytes (a negative one counts as
// 0). Throws std::bad_alloc when memory cannot be had.
char* DynBufAlloc(int32_t capacity);
// Frees the block; NULL is harmless.
void DynBufFree(char* handle);
// Appends n bytes (n <= 0: nothing) and returns the new length. The bytes may
// come from any memory, this DynBuf's own data included. Throws
// std::bad_alloc when the result would need more than INT32_MAX bytes.
int32_t DynBufAppend(char** handle, const void* bytes, int32_t n);
int32_t DynBufAppendStr(char** handle, const char* text);
// Writes the terminator at index length and returns the handle.
char* DynBufCStr(char* handle);
// Empties the DynBuf for reuse; the capacity stays.
void DynBufClear(char* handle);

// Receiving in place: DynBufReserve makes room for at least `room` more bytes
// after the data (growing by the rule below; it may move the block and
// throws std::bad_alloc as DynBufAppend does) and returns where they go. A
// writer may fill up to DynBufRoom bytes there, plus one terminator byte,
// then calls DynBufSetLength with the new length. The bytes past the length
// are not part of the data until then.
char* DynBufReserve(char** handle, int32_t room);
int32_t DynBufRoom(const char* handle);
// Sets the length (clamped to 0 .. capacity) and writes the terminator;
// shortens or takes in bytes written past the old length.
void DynBufSetLength(char* handle, int32_t length);

int32_t DynBufLength(const char* handle);
int32_t DynBufCapacity(const char* handle);

// The growth rule: `capacity` raised by a quarter of itself (at least 1 byte)
// until it reaches `needed`, computed in 64 bits. The result never exceeds
// INT32_MAX: a step that would pass it stops there, and a `needed` beyond it
// throws std::bad_alloc. A capacity that already holds `needed` is returned.
int32_t DynBufGrownCapacity(int32_t capacity, int64_t needed);

#endif  // DULP_FOUNDATION_DYNBUF_H
