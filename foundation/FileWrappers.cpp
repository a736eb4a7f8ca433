/*
 * Adapts the platform's file and system-name calls to the engine's int results. Negative lengths
 * and non-positive sizes return 0 without reaching the platform, and a failed read counts as 0.
 * The name getters copy a platform string into the caller's buffer, cut to fit.
 */
#include "foundation/FileWrappers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kPrintfBufferSize = 4096;

// Copies text into buffer, cut to size - 1 bytes, NUL-terminated.
void CopyCut(const std::string& text, char* buffer, int32_t size) {
  size_t n = text.size();
  // Callers pass size > 0, so size - 1 cannot wrap. With size 8 and a 20-byte name, 7 bytes and
  // the NUL are written.
  if (n > static_cast<size_t>(size) - 1) n = static_cast<size_t>(size) - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

platform::FileHandle OpenFile(const char* path, uint32_t access) {
  return platform::OpenFile(path, access);
}

int WriteToFile(const void* data, int32_t length, platform::FileHandle handle) {
  if (length < 0) return 0;
  return platform::WriteToFile(handle, data, static_cast<size_t>(length)) ? 1 : 0;
}

int FilePrintf(platform::FileHandle handle, const char* format, ...) {
  char text[kPrintfBufferSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return 0;
  // vsnprintf returns the full formatted length, so this keeps the write to the bytes actually
  // stored in text.
  if (n > kPrintfBufferSize - 1) n = kPrintfBufferSize - 1;
  return WriteToFile(text, n, handle);
}

int32_t ReadFromFile(void* buffer, int32_t size, platform::FileHandle handle) {
  if (size <= 0) return 0;
  int64_t n = platform::ReadFromFile(handle, buffer, static_cast<size_t>(size));
  // A negative platform result, meaning failure, is reported as 0, the same as end of file.
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

char* GetCurrentUserName(char* buffer, int32_t size) {
  if (size > 0) CopyCut(platform::GetUserName(), buffer, size);
  return buffer;
}

char* GetLocalHostName(char* buffer, int32_t size) {
  if (size > 0) {
    CopyCut(platform::GetHostName(), buffer, size);
    buffer[size - 1] = '\0';
  }
  return buffer;
}
