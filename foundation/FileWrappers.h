// Thin wrappers over the platform's file calls and system names, with the
// results the engine's callers test: an invalid handle, 0 for failure.
// They print nothing; callers print their own messages.
#ifndef DULP_FOUNDATION_FILEWRAPPERS_H
#define DULP_FOUNDATION_FILEWRAPPERS_H

#include <cstdint>

#include "platform/Files.h"

// Access exactly platform::kFileWrite creates or truncates the file; any other
// access opens an existing one. Returns platform::kInvalidFile on failure.
// The handle is closed with platform::CloseFile.
platform::FileHandle OpenFile(const char* path, uint32_t access);
// Writes length bytes; non-zero on success, 0 on failure.
int WriteToFile(const void* data, int32_t length, platform::FileHandle handle);
// Formats into 4096 bytes (a longer text is cut to its first 4095) and writes
// the text without its terminator. Returns what WriteToFile returns.
int FilePrintf(platform::FileHandle handle, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Reads at most size bytes; the count read, 0 at the end and on failure.
int32_t ReadFromFile(void* buffer, int32_t size, platform::FileHandle handle);

// The name of the user the process runs as, cut to fit; always NUL-terminated
// within size bytes. Returns buffer.
char* GetCurrentUserName(char* buffer, int32_t size);
// The local host name, cut to fit, with a NUL at size - 1. Returns buffer.
char* GetLocalHostName(char* buffer, int32_t size);

#endif  // DULP_FOUNDATION_FILEWRAPPERS_H
