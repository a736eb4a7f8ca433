#include "testlang/SourceFile.h"

#include <sys/stat.h>

#include "foundation/FileWrappers.h"

namespace {

// Closes the handle on every way out.
struct FileCloser {
  platform::FileHandle handle;
  ~FileCloser() { platform::CloseFile(handle); }
};

}  // namespace

int ReadWholeFile(const char* path, std::string* out, FileIdentity* id) {
  out->clear();
  platform::FileHandle handle = OpenFile(path, platform::kFileRead);
  if (handle == platform::kInvalidFile) return 0;
  FileCloser closer{handle};
  // A device or a pipe could be read without end or block: only regular
  // files are test files.
  struct stat info {};
  if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  if (id != nullptr) {
    id->device = static_cast<uint64_t>(info.st_dev);
    id->inode = static_cast<uint64_t>(info.st_ino);
  }
  char piece[8192];
  for (;;) {
    int64_t n = platform::ReadFromFile(handle, piece, sizeof piece);
    if (n < 0) return 0;
    if (n == 0) break;
    out->append(piece, static_cast<size_t>(n));
  }
  return 1;
}

int32_t LineOfOffset(std::string_view text, size_t offset) {
  int32_t line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}
