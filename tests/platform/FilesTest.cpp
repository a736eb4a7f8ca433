/*
 * Checks the file calls against a temporary directory and pipes. Write access creates and
 * truncates, other access opens only existing files, and directories never open. Handles are
 * close-on-exec, append writes always land at the end, and reads tell end of file (0) apart from
 * failure (-1). Pipe tests show that reads fill the whole buffer and that writes resume after
 * short counts and signals. Further tests compare the user, host and program names with the
 * system's own answers.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::FileHandle;
using platform::kFileRead;
using platform::kFileWrite;
using platform::kInvalidFile;

// A fresh directory per test, removed with its files afterwards.
class FilesTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place, so dir_ is copied from the array after the call.
  void SetUp() override {
    char pattern[] = "/tmp/dulp-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  // Each name is tried with both unlink and rmdir, and whichever does not fit fails without
  // effect. Only these three names are removed, and the directory itself can be removed only once
  // it is empty.
  void TearDown() override {
    for (const char* name : {"a.txt", "b.txt", "sub"}) {
      const std::string path = dir_ + "/" + name;
      unlink(path.c_str());
      rmdir(path.c_str());
    }
    rmdir(dir_.c_str());
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  // The 7-byte chunk forces several reads. Distinct strings mark a file that would not open and a
  // read that failed.
  static std::string ReadAll(const std::string& path) {
    FileHandle f = platform::OpenFile(path.c_str(), kFileRead);
    if (f == kInvalidFile) return "<missing>";
    std::string text;
    char chunk[7];
    int64_t n;
    while ((n = platform::ReadFromFile(f, chunk, sizeof(chunk))) > 0) text.append(chunk, static_cast<size_t>(n));
    platform::CloseFile(f);
    // n holds the last read's result: 0 at end of file, negative after a failure.
    return n < 0 ? "<error>" : text;
  }

  static bool WriteText(FileHandle f, const std::string& text) {
    return platform::WriteToFile(f, text.data(), text.size());
  }

  std::string dir_;
};

TEST_F(FilesTest, WriteAccessCreatesAndTruncates) {
  const std::string path = Path("a.txt");
  FileHandle f = platform::OpenFile(path.c_str(), kFileWrite);
  ASSERT_NE(f, kInvalidFile);
  EXPECT_TRUE(WriteText(f, "first version, long"));
  EXPECT_TRUE(platform::FlushFile(f));
  EXPECT_TRUE(platform::CloseFile(f));
  EXPECT_EQ(ReadAll(path), "first version, long");

  // The second, shorter write must leave no tail of the first, which shows that write access
  // truncates.
  f = platform::OpenFile(path.c_str(), kFileWrite);
  ASSERT_NE(f, kInvalidFile);
  EXPECT_TRUE(WriteText(f, "second"));
  EXPECT_TRUE(platform::CloseFile(f));
  EXPECT_EQ(ReadAll(path), "second");
}

TEST_F(FilesTest, OtherAccessOpensOnlyExistingFiles) {
  const std::string path = Path("a.txt");
  // Read, read-write and access 0 all fail on a missing file.
  for (uint32_t access : {kFileRead, kFileRead | kFileWrite, 0u}) {
    EXPECT_EQ(platform::OpenFile(path.c_str(), access), kInvalidFile) << "access " << access;
  }
  EXPECT_EQ(ReadAll(path), "<missing>");  // none of them created it

  FileHandle f = platform::OpenFile(path.c_str(), kFileWrite);
  ASSERT_TRUE(WriteText(f, "abcdef"));
  platform::CloseFile(f);

  // Read-write opens the existing file without truncating it.
  f = platform::OpenFile(path.c_str(), kFileRead | kFileWrite);
  ASSERT_NE(f, kInvalidFile);
  // Read-write starts at offset 0, so "XY" overwrites the first two bytes and keeps the rest.
  EXPECT_TRUE(WriteText(f, "XY"));
  platform::CloseFile(f);
  EXPECT_EQ(ReadAll(path), "XYcdef");
}

TEST_F(FilesTest, DirectoriesNeverOpen) {
  const std::string sub = Path("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  for (uint32_t access : {kFileRead, kFileWrite, kFileRead | kFileWrite}) {
    EXPECT_EQ(platform::OpenFile(sub.c_str(), access), kInvalidFile) << "access " << access;
  }
  EXPECT_EQ(platform::OpenFileForAppend(sub.c_str()), kInvalidFile);
  // A null path is also refused.
  EXPECT_EQ(platform::OpenFile(nullptr, kFileRead), kInvalidFile);
}

TEST_F(FilesTest, HandlesAreNotInherited) {
  FileHandle f = platform::OpenFile(Path("a.txt").c_str(), kFileWrite);
  ASSERT_NE(f, kInvalidFile);
  // FileHandle is used directly as a descriptor here; FD_CLOEXEC keeps it from passing into
  // programs this process runs.
  EXPECT_NE(fcntl(f, F_GETFD) & FD_CLOEXEC, 0);
  platform::CloseFile(f);
  f = platform::OpenFileForAppend(Path("b.txt").c_str());
  ASSERT_NE(f, kInvalidFile);
  EXPECT_NE(fcntl(f, F_GETFD) & FD_CLOEXEC, 0);
  platform::CloseFile(f);
}

// Append creates the file when it is missing, and each open adds after the existing data; the
// "\r\n" bytes are written unchanged.
TEST_F(FilesTest, AppendCreatesThenAppends) {
  const std::string path = Path("b.txt");
  for (const char* piece : {"one\r\n", "two\r\n"}) {
    FileHandle f = platform::OpenFileForAppend(path.c_str());
    ASSERT_NE(f, kInvalidFile);
    EXPECT_TRUE(WriteText(f, piece));
    EXPECT_TRUE(platform::CloseFile(f));
  }
  EXPECT_EQ(ReadAll(path), "one\r\ntwo\r\n");

  // Two handles appending in turn never overwrite each other.
  FileHandle x = platform::OpenFileForAppend(path.c_str());
  FileHandle y = platform::OpenFileForAppend(path.c_str());
  EXPECT_TRUE(WriteText(x, "x"));
  EXPECT_TRUE(WriteText(y, "y"));
  EXPECT_TRUE(WriteText(x, "x"));
  platform::CloseFile(x);
  platform::CloseFile(y);
  EXPECT_EQ(ReadAll(path), "one\r\ntwo\r\nxyx");
}

TEST_F(FilesTest, ReadTellsEndOfFileFromFailure) {
  const std::string path = Path("a.txt");
  FileHandle w = platform::OpenFile(path.c_str(), kFileWrite);
  ASSERT_TRUE(WriteText(w, "0123456789"));
  char buffer[16];
  // Reading from a write-only handle fails with -1, which is distinct from the 0 returned at end
  // of file.
  EXPECT_EQ(platform::ReadFromFile(w, buffer, sizeof(buffer)), -1);  // a write-only handle
  platform::CloseFile(w);

  FileHandle r = platform::OpenFile(path.c_str(), kFileRead);
  EXPECT_EQ(platform::ReadFromFile(r, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Ten bytes were written and four already read, so 6 remain.
  EXPECT_EQ(platform::ReadFromFile(r, buffer, sizeof(buffer)), 6);  // short: the rest of the file
  EXPECT_EQ(platform::ReadFromFile(r, buffer, sizeof(buffer)), 0);  // end of file
  // A zero-length read returns 0 without reading.
  EXPECT_EQ(platform::ReadFromFile(r, buffer, 0), 0);
  EXPECT_TRUE(platform::CloseFile(r));

  // On an invalid handle, every call reports failure.
  EXPECT_EQ(platform::ReadFromFile(kInvalidFile, buffer, sizeof(buffer)), -1);
  EXPECT_FALSE(platform::WriteToFile(kInvalidFile, "x", 1));
  EXPECT_FALSE(platform::FlushFile(kInvalidFile));
  EXPECT_FALSE(platform::CloseFile(kInvalidFile));
}

// The pieces arrive about 2 ms apart, and ReadFromFile keeps reading until 3 + 4 + 2 = 9 bytes are
// in.
TEST(FilesPipe, ReadFillsTheBufferAcrossPartialArrivals) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (const char* piece : {"abc", "defg", "hi"}) {
      platform::WriteToFile(fds[1], piece, strlen(piece));
      usleep(2000);
    }
    close(fds[1]);
  });
  char buffer[32];
  // Only a short count at the end of the data: the pieces are joined.
  EXPECT_EQ(platform::ReadFromFile(fds[0], buffer, 9), 9);
  EXPECT_EQ(std::string(buffer, 9), "abcdefghi");
  // Once the writer closes its end, the next read reports end of file with 0.
  EXPECT_EQ(platform::ReadFromFile(fds[0], buffer, sizeof(buffer)), 0);
  writer.join();
  close(fds[0]);
}

// Atomic because the handler runs on the writer thread while the main thread reads the count.
std::atomic<int> g_interruptions{0};
void CountSignal(int) { g_interruptions.fetch_add(1); }

// A pipe with a small buffer, drained slowly while signals without restart hit
// the writer: write() then returns short counts and EINTR, and WriteToFile must
// resume each time so that every byte arrives once, in order.
TEST(FilesPipe, WriteResumesAfterShortWritesAndInterrupts) {
  struct sigaction action {};
  action.sa_handler = &CountSignal;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART, an interrupted write returns a short count or fails with EINTR instead of
  // resuming by itself.
  action.sa_flags = 0;  // no SA_RESTART: interrupted writes come back early
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // A small pipe buffer makes the writer block often, so signals arrive in the middle of writes.
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  std::vector<char> data(1 << 20);
  // The byte pattern shifts with each 4096-byte block, so any repeated or reordered block changes
  // the received bytes.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);

  std::atomic<bool> done{false};
  bool written = false;
  pthread_t writerId{};
  std::atomic<bool> started{false};
  std::thread writer([&] {
    writerId = pthread_self();
    started = true;
    written = platform::WriteToFile(fds[1], data.data(), data.size());
    done = true;
  });
  while (!started) usleep(100);

  std::vector<char> received;
  received.reserve(data.size());
  char chunk[1500];
  // Before each read the writer is signalled while it is still busy. The round limit bounds the
  // loop if data stops coming.
  for (int round = 0; round < 100000 && received.size() < data.size(); ++round) {
    if (!done) pthread_kill(writerId, SIGUSR1);
    const ssize_t n = read(fds[0], chunk, sizeof(chunk));
    if (n > 0) received.insert(received.end(), chunk, chunk + n);
    if (n == 0) break;
  }
  writer.join();
  close(fds[1]);
  close(fds[0]);
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_TRUE(written);
  EXPECT_GT(g_interruptions.load(), 0);
  // Every byte must arrive exactly once and in order, and the writer must report success.
  ASSERT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data);
}

// GetUserName must give the name in the password entry of the effective user.
TEST(FilesNames, UserNameIsTheEffectiveUsersEntry) {
  const passwd* entry = getpwuid(geteuid());
  ASSERT_NE(entry, nullptr) << "this machine has no password entry for the test's user";
  EXPECT_EQ(platform::GetUserName(), entry->pw_name);
}

TEST(FilesNames, HostNameIsTheSystemsName) {
  char expected[HOST_NAME_MAX + 1] = {};
  // The zeroed array and the size minus one keep the name NUL-terminated even if gethostname
  // truncates it.
  ASSERT_EQ(gethostname(expected, sizeof(expected) - 1), 0);
  EXPECT_EQ(platform::GetHostName(), expected);
  EXPECT_FALSE(platform::GetHostName().empty());
}

// /proc/self/exe resolved to its real path names this test binary, which GetModuleFileName must
// return.
TEST(FilesNames, ModuleFileNameIsThisProgramWhenLinkedIn) {
  char exe[PATH_MAX] = {};
  ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
  EXPECT_EQ(platform::GetModuleFileName(), exe);
}

}  // namespace
