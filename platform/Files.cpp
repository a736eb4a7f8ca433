#include "platform/Files.h"

#include <dlfcn.h>
#include <link.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

constexpr mode_t kNewFileMode = 0666;  // narrowed by the process's umask

int OpenRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Directories open on Linux for reading; the engine only ever wants files.
FileHandle RefuseDirectory(int fd) {
  if (fd < 0) return kInvalidFile;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    errno = EISDIR;
    return kInvalidFile;
  }
  return fd;
}

int FlagsForAccess(uint32_t access) {
  if (access == kFileWrite) return O_WRONLY | O_CREAT | O_TRUNC;
  const bool read = (access & kFileRead) != 0;
  const bool write = (access & kFileWrite) != 0;
  if (read && write) return O_RDWR;
  if (write) return O_WRONLY;
  return O_RDONLY;
}

}  // namespace

FileHandle OpenFile(const char* path, uint32_t access) {
  if (path == nullptr) return kInvalidFile;
  return RefuseDirectory(OpenRetrying(path, FlagsForAccess(access)));
}

FileHandle OpenFileForAppend(const char* path) {
  if (path == nullptr) return kInvalidFile;
  return RefuseDirectory(OpenRetrying(path, O_WRONLY | O_CREAT | O_APPEND));
}

int64_t ReadFromFile(FileHandle file, void* buffer, size_t size) {
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  // Keep reading until the buffer is full or the file ends, so that a short
  // result always means the end of the file.
  while (done < size) {
    const ssize_t n = read(file, out + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Bytes already read are handed out; the error shows on the next call.
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
  }
  return static_cast<int64_t>(done);
}

bool WriteToFile(FileHandle file, const void* data, size_t length) {
  const char* in = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(file, in, length);
    if (n > 0) {
      in += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return false;
    } else if (n == 0) {
      return false;  // no progress and no error: give up rather than spin
    }
  }
  return true;
}

bool FlushFile(FileHandle file) { return fdatasync(file) == 0; }

bool CloseFile(FileHandle file) {
  if (file < 0) return false;
  // Linux releases the descriptor even when close reports EINTR: never retry.
  return close(file) == 0;
}

int64_t RegularFileSize(FileHandle file) {
  struct stat info;
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool TruncateFile(FileHandle file, int64_t size) {
  for (;;) {
    if (ftruncate(file, static_cast<off_t>(size)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool RemoveFile(const char* path) { return unlink(path) == 0; }

std::string GetUserName() {
  const auto suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> scratch(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "";
}

std::string GetHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return "";
  return name;
}

std::string GetModuleFileName() {
  // The object that holds this very function: the engine's shared library, or
  // the program itself when the engine is linked in statically. The program's
  // own entry carries no name, so its path comes from the kernel.
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&GetModuleFileName), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) != 0 &&
      map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
    char resolved[PATH_MAX] = {};
    return realpath(map->l_name, resolved) != nullptr ? resolved : map->l_name;
  }
  char exe[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  return n > 0 ? std::string(exe, static_cast<size_t>(n)) : "";
}

}  // namespace platform
