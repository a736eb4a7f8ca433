#include "foundation/DynBuf.h"

#include <cstring>
#include <new>

namespace {

// Lies immediately before the data, length nearer to it.
struct DynBufHeader {
  int32_t capacity;
  int32_t length;
};

// Slack kept beyond the data after each growth, so that the next small
// appends do not move the block.
constexpr int64_t kSlack = 10;

DynBufHeader* HeaderOf(char* handle) { return reinterpret_cast<DynBufHeader*>(handle) - 1; }
const DynBufHeader* HeaderOf(const char* handle) {
  return reinterpret_cast<const DynBufHeader*>(handle) - 1;
}

char* NewBlock(int32_t capacity) {
  size_t bytes = sizeof(DynBufHeader) + static_cast<size_t>(capacity) + 1;
  DynBufHeader* h = static_cast<DynBufHeader*>(::operator new(bytes));
  h->capacity = capacity;
  h->length = 0;
  char* data = reinterpret_cast<char*>(h + 1);
  data[0] = '\0';
  return data;
}

}  // namespace

int32_t DynBufGrownCapacity(int32_t capacity, int64_t needed) {
  if (needed > INT32_MAX) throw std::bad_alloc();
  int64_t cap = capacity < 0 ? 0 : capacity;
  while (cap < needed) {
    int64_t step = cap / 4;
    cap += step > 0 ? step : 1;
  }
  return static_cast<int32_t>(cap > INT32_MAX ? INT32_MAX : cap);
}

char* DynBufAlloc(int32_t capacity) { return NewBlock(capacity < 0 ? 0 : capacity); }

void DynBufFree(char* handle) {
  if (handle != nullptr) ::operator delete(HeaderOf(handle));
}

int32_t DynBufAppend(char** handle, const void* bytes, int32_t n) {
  DynBufHeader* h = HeaderOf(*handle);
  if (n <= 0) return h->length;
  int64_t needed = static_cast<int64_t>(h->length) + n + kSlack;
  char* data = *handle;
  char* old = nullptr;
  if (h->capacity < needed) {
    // A `needed` past INT32_MAX throws here, before anything changes.
    int32_t cap = DynBufGrownCapacity(h->capacity, needed);
    data = NewBlock(cap);
    std::memcpy(data, *handle, static_cast<size_t>(h->length));
    HeaderOf(data)->length = h->length;
    old = *handle;
    h = HeaderOf(data);
  }
  // The old block is freed only after the copy: the bytes may lie inside it.
  std::memmove(data + h->length, bytes, static_cast<size_t>(n));
  h->length += n;
  data[h->length] = '\0';
  DynBufFree(old);
  *handle = data;
  return h->length;
}

int32_t DynBufAppendStr(char** handle, const char* text) {
  return DynBufAppend(handle, text, static_cast<int32_t>(std::strlen(text)));
}

char* DynBufCStr(char* handle) {
  handle[HeaderOf(handle)->length] = '\0';
  return handle;
}

void DynBufClear(char* handle) {
  HeaderOf(handle)->length = 0;
  handle[0] = '\0';
}

char* DynBufReserve(char** handle, int32_t room) {
  DynBufHeader* h = HeaderOf(*handle);
  const int64_t needed = static_cast<int64_t>(h->length) + (room > 0 ? room : 0);
  if (h->capacity < needed) {
    // The same growth and slack as an append of `room` bytes.
    char* data = NewBlock(DynBufGrownCapacity(h->capacity, needed + kSlack));
    std::memcpy(data, *handle, static_cast<size_t>(h->length));
    HeaderOf(data)->length = h->length;
    data[h->length] = '\0';
    DynBufFree(*handle);
    *handle = data;
    h = HeaderOf(data);
  }
  return *handle + h->length;
}

int32_t DynBufRoom(const char* handle) {
  const DynBufHeader* h = HeaderOf(handle);
  return h->capacity - h->length;
}

void DynBufSetLength(char* handle, int32_t length) {
  DynBufHeader* h = HeaderOf(handle);
  if (length < 0) length = 0;
  if (length > h->capacity) length = h->capacity;
  h->length = length;
  handle[length] = '\0';
}

int32_t DynBufLength(const char* handle) { return HeaderOf(handle)->length; }

int32_t DynBufCapacity(const char* handle) { return HeaderOf(handle)->capacity; }
