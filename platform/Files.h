// Files on plain descriptors, and the names of the user and the host.
#ifndef DULP_PLATFORM_FILES_H
#define DULP_PLATFORM_FILES_H
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// A file handle is an open descriptor; kInvalidFile marks a failed open.
using FileHandle = int;
constexpr FileHandle kInvalidFile = -1;

// Access bits for OpenFile.
constexpr uint32_t kFileRead = 0x1;
constexpr uint32_t kFileWrite = 0x2;

// Opens path (unchanged: a relative path is taken from the current directory).
// Access exactly kFileWrite creates the file or truncates an existing one and
// opens it write-only. Any other access opens an existing file (kFileRead
// read-only, kFileRead | kFileWrite read-write) and fails when there is none.
// A directory never opens. The handle is not inherited by child processes.
// Returns kInvalidFile on failure.
FileHandle OpenFile(const char* path, uint32_t access);

// Opens path write-only for appending, creating it when missing: every write
// lands at the current end of the file. Returns kInvalidFile on failure.
FileHandle OpenFileForAppend(const char* path);

// Reads up to size bytes, fewer only at the end of the file. Returns the number
// of bytes read, 0 at the end of the file, or -1 on failure.
int64_t ReadFromFile(FileHandle file, void* buffer, size_t size);

// Writes all length bytes, resuming after short writes and interruptions.
// Returns true when every byte was written.
bool WriteToFile(FileHandle file, const void* data, size_t length);

// Pushes written data down to the storage device. Returns true on success.
bool FlushFile(FileHandle file);

// Closes the handle. Returns true on success; false for kInvalidFile or when
// the close reported an error (data may then be lost).
bool CloseFile(FileHandle file);

// The size of a regular file, or -1 for a handle on anything else (a
// device, a pipe) or on failure.
int64_t RegularFileSize(FileHandle file);

// Cuts the file back to size bytes. Returns true on success.
bool TruncateFile(FileHandle file, int64_t size);

// Removes the file's name. Returns true on success.
bool RemoveFile(const char* path);

// The name of the user the process runs as: the password database entry for
// the effective user, else $USER, else "".
std::string GetUserName();

// The local host name, or "" when it cannot be read.
std::string GetHostName();

// The path of the file that holds the engine's code: the shared library when
// the engine was loaded as one, else the executable. "" when unknown.
std::string GetModuleFileName();

}  // namespace platform

#endif  // DULP_PLATFORM_FILES_H
