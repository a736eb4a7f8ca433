// Whole-file reads for the files a test names: included tests and page
// content files.
#ifndef DULP_TESTLANG_SOURCEFILE_H
#define DULP_TESTLANG_SOURCEFILE_H

#include <cstdint>
#include <string>
#include <string_view>

// Which file a path reached, so that an include chain can tell a file it is
// already reading, whatever path named it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Reads the whole file at path (unchanged, relative to the current
// directory) into out, to its real end: its size is never taken on trust.
// Only a readable regular file is read; a missing file, a directory, a
// device or a failed read give 0. On success 1, and *id (when given) names
// the file.
int ReadWholeFile(const char* path, std::string* out, FileIdentity* id);

// The line, counted from 1 as the parser counts lines (CR, LF and CR LF
// each end one), that holds the byte at offset of text.
int32_t LineOfOffset(std::string_view text, size_t offset);

#endif  // DULP_TESTLANG_SOURCEFILE_H
