/*
 * Each BSTR is one malloc block holding a 32-bit byte length, the text, then a NUL unit; the BSTR
 * points just past the length, so freeing and length reads step back kPrefix bytes.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The byte-length prefix sits just before the text.
constexpr size_t kPrefix = sizeof(uint32_t);
// The byte length must fit its 32-bit prefix.
constexpr UINT kMaxUnits = 0xFFFFFFFFu / sizeof(OLECHAR);

uint32_t* PrefixOf(BSTR text) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}

size_t UnitCount(const OLECHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  // kMaxUnits keeps length times the two-byte unit within the 32-bit prefix.
  if (length > kMaxUnits) return nullptr;
  size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
  // The extra unit holds the terminating NUL, written even when the text holds NULs of its own.
  char* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  uint32_t byteLength = static_cast<uint32_t>(bytes);
  std::memcpy(block, &byteLength, kPrefix);
  BSTR result = reinterpret_cast<BSTR>(block + kPrefix);
  if (text != nullptr) {
    std::memcpy(result, text, bytes);
  } else {
    std::memset(result, 0, bytes);
  }
  result[length] = 0;
  return result;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  size_t length = UnitCount(text);
  // UnitCount returns size_t, so a text too long is refused before the narrowing cast.
  if (length > kMaxUnits) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(PrefixOf(text));
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr) return 0;
  uint32_t byteLength;
  std::memcpy(&byteLength, PrefixOf(text), kPrefix);
  return byteLength;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

}  // namespace platform
