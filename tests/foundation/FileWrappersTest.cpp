/*
 * Tests the file wrappers OpenFile, ReadFromFile, WriteToFile and FilePrintf against a fresh
 * temporary directory for each test, and the user and host name getters against
 * platform::GetUserName and GetHostName. The fixture makes the directory in SetUp and removes it
 * with everything in it in TearDown, so each test starts with no files. Path joins a name onto
 * that directory, and ReadAll reopens a file for reading and gathers it in 1000-byte chunks until
 * a read returns 0.
 */
#include "foundation/FileWrappers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

class FileWrappersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six trailing X characters in place, so the template must be a writable
    // array that ends in exactly that suffix.
    char tmpl[] = "/tmp/dulp-foundation-XXXXXX";
    // A fatal failure in SetUp skips the test body, so no test runs without a directory.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const char* name) const { return dir + "/" + name; }

  std::string ReadAll(const std::string& path) {
    platform::FileHandle f = OpenFile(path.c_str(), platform::kFileRead);
    EXPECT_NE(f, platform::kInvalidFile);
    std::string all;
    char chunk[1000];
    // The guard caps the loop at 1000 chunks of 1000 bytes, so a reader that never returns 0
    // cannot hang the test.
    for (int guard = 0; guard < 1000; ++guard) {
      int32_t n = ReadFromFile(chunk, sizeof chunk, f);
      // Zero means end of file and also a failed read, as FailuresReportZero shows, so a file that
      // failed to open reads as an empty string.
      if (n == 0) break;
      all.append(chunk, static_cast<size_t>(n));
    }
    platform::CloseFile(f);
    return all;
  }

  std::string dir;
};

TEST_F(FileWrappersTest, OpenForReadNeedsAnExistingFileWriteCreatesAndTruncates) {
  std::string path = Path("log.txt");
  // Read mode, alone or combined with write, does not create the file: both calls give
  // kInvalidFile while log.txt is absent.
  EXPECT_EQ(OpenFile(path.c_str(), platform::kFileRead), platform::kInvalidFile);
  EXPECT_EQ(OpenFile(path.c_str(), platform::kFileRead | platform::kFileWrite), platform::kInvalidFile);

  platform::FileHandle f = OpenFile(path.c_str(), platform::kFileWrite);
  ASSERT_NE(f, platform::kInvalidFile);
  EXPECT_NE(WriteToFile("first version", 13, f), 0);
  platform::CloseFile(f);
  EXPECT_EQ(ReadAll(path), "first version");

  // Opening for write again truncates: the 13 bytes of the first version are gone and only the 6
  // of "second" remain.
  f = OpenFile(path.c_str(), platform::kFileWrite);
  ASSERT_NE(f, platform::kInvalidFile);
  EXPECT_NE(WriteToFile("second", 6, f), 0);
  // A zero-length write still reports success, a nonzero result.
  EXPECT_NE(WriteToFile("", 0, f), 0);
  platform::CloseFile(f);
  EXPECT_EQ(ReadAll(path), "second");
}

TEST_F(FileWrappersTest, FailuresReportZero) {
  char buffer[16];
  // Every wrapper reports failure as 0, here for the invalid handle.
  EXPECT_EQ(ReadFromFile(buffer, sizeof buffer, platform::kInvalidFile), 0);
  EXPECT_EQ(WriteToFile("x", 1, platform::kInvalidFile), 0);
  EXPECT_EQ(FilePrintf(platform::kInvalidFile, "%d", 5), 0);

  std::string path = Path("ro.txt");
  platform::FileHandle f = OpenFile(path.c_str(), platform::kFileWrite);
  platform::CloseFile(f);
  f = OpenFile(path.c_str(), platform::kFileRead);
  ASSERT_NE(f, platform::kInvalidFile);
  EXPECT_EQ(WriteToFile("x", 1, f), 0) << "a read-only handle refuses writes";
  EXPECT_EQ(ReadFromFile(buffer, sizeof buffer, f), 0) << "empty file: end at once";
  platform::CloseFile(f);
}

TEST_F(FileWrappersTest, FilePrintfCutsAt4095Bytes) {
  struct Case {
    size_t textLength;
    size_t written;
  } cases[] = {{0, 0}, {10, 10}, {4095, 4095}, {4096, 4095}, {5000, 4095}};
  for (const Case& c : cases) {
    // The same path is reused in every round, and opening it for write truncates the previous
    // round's text.
    std::string path = Path("printf.txt");
    platform::FileHandle f = OpenFile(path.c_str(), platform::kFileWrite);
    ASSERT_NE(f, platform::kInvalidFile);
    std::string text(c.textLength, 'p');
    EXPECT_NE(FilePrintf(f, "%s", text.c_str()), 0);
    platform::CloseFile(f);
    EXPECT_EQ(ReadAll(path), text.substr(0, c.written)) << c.textLength;
  }
  platform::FileHandle f = OpenFile(Path("fmt.txt").c_str(), platform::kFileWrite);
  FilePrintf(f, "%s %d\t%.2f\n", "GET", 200, 1.5);
  platform::CloseFile(f);
  EXPECT_EQ(ReadAll(Path("fmt.txt")), "GET 200\t1.50\n");
}

TEST(SystemNamesTest, NamesAreCutToTheBuffer) {
  std::string user = platform::GetUserName();
  std::string host = platform::GetHostName();
  char buffer[256];
  EXPECT_EQ(GetCurrentUserName(buffer, sizeof buffer), buffer);
  EXPECT_EQ(std::string(buffer), user.substr(0, 255));
  EXPECT_EQ(GetLocalHostName(buffer, sizeof buffer), buffer);
  EXPECT_EQ(std::string(buffer), host.substr(0, 255));

  // For sizes 1 to 3 each getter writes at most size-1 characters and a NUL at size-1, so size 1
  // gives the empty string. The '#' fill shows that buffer[size] is left untouched.
  for (int32_t size : {1, 2, 3}) {
    std::memset(buffer, '#', sizeof buffer);
    GetCurrentUserName(buffer, size);
    EXPECT_EQ(std::string(buffer), user.substr(0, static_cast<size_t>(size) - 1));
    std::memset(buffer, '#', sizeof buffer);
    GetLocalHostName(buffer, size);
    EXPECT_EQ(buffer[size - 1], '\0');
    EXPECT_EQ(std::string(buffer), host.substr(0, static_cast<size_t>(size) - 1));
    EXPECT_EQ(buffer[size], '#') << "nothing written past size";
  }
}

}  // namespace
