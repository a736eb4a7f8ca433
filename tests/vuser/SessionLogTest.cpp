// The per-user log: its name, the modes, masking of credentials and the
// exact bytes of a page's lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../engine/MessageCapture.h"
#include "engine/CTestSet.h"
#include "vuser/CSession.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class SessionLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dulp-log-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    set_.log = 1;
    std::snprintf(set_.logdir, sizeof set_.logdir, "%s", dir_.c_str());
    std::snprintf(set_.projectname, sizeof set_.projectname, "%s", "demo.v2.cfg");
    set_.runClients = 2;
    set_.runRequests = 3;
    user_.testSet = &set_;
    user_.index = 0;
  }
  void TearDown() override {
    user_.CloseLog();
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
  // Opens the log, runs the writes, closes it and returns the file's bytes.
  template <typename Writes>
  std::string Logged(Writes writes) {
    user_.OpenLog();
    EXPECT_NE(user_.logFile, platform::kInvalidFile);
    writes(user_);
    std::string path = user_.LogFileName();
    user_.CloseLog();
    return ReadAll(path);
  }

  std::string dir_;
  CTestSet set_;
  CSession user_;
};

TEST_F(SessionLog, FileNames) {
  EXPECT_EQ(user_.LogFileName(), dir_ + "/demo.v2-2x3-user1.log");
  set_.logdir[0] = '\0';  // the current directory
  EXPECT_EQ(user_.LogFileName(), "demo.v2-2x3-user1.log");
  std::snprintf(set_.logdir, sizeof set_.logdir, "logs/");
  user_.index = 4;
  EXPECT_EQ(user_.LogFileName(), "logs/demo.v2-2x3-user5.log");
  std::snprintf(set_.projectname, sizeof set_.projectname, "plain");
  EXPECT_EQ(user_.LogFileName(), "logs/plain-2x3-user5.log");
  // The name is never cut, however long the directory.
  std::string longDir(CTestSet::kDirSize - 1, 'd');
  std::snprintf(set_.logdir, sizeof set_.logdir, "%s", longDir.c_str());
  EXPECT_EQ(user_.LogFileName(), longDir + "/plain-2x3-user5.log");
  // Without a project name (or one that is all extension) no "-" leads.
  std::snprintf(set_.logdir, sizeof set_.logdir, "logs");
  for (const char* project : {"", ".cfg"}) {
    std::snprintf(set_.projectname, sizeof set_.projectname, "%s", project);
    EXPECT_EQ(user_.LogFileName(), "logs/2x3-user5.log") << project;
  }
}

TEST_F(SessionLog, OpeningReplacesAndAMissingLogIsNamed) {
  MessageCapture messages;
  std::string first = Logged([](CSession& u) { u.LogText("first run, a longer text\n"); });
  EXPECT_EQ(first, "first run, a longer text\n");
  EXPECT_EQ(Logged([](CSession& u) { u.LogText("second\n"); }), "second\n");
  EXPECT_EQ(messages.Take().size(), 0u);

  // A directory that does not exist: no log, writes do nothing, and the
  // missing log is named once.
  std::snprintf(set_.logdir, sizeof set_.logdir, "%s/missing/sub", dir_.c_str());
  user_.OpenLog();
  EXPECT_EQ(user_.logFile, platform::kInvalidFile);
  user_.LogPrintf("%s", "nothing");
  user_.LogText("nothing");
  user_.FlushLog();
  EXPECT_EQ(messages.TakeOne(), "user 1: the log " + user_.LogFileName() +
                                    " could not be created (No such file or directory)");

  // log 0: no file at all.
  std::snprintf(set_.logdir, sizeof set_.logdir, "%s", dir_.c_str());
  set_.log = 0;
  user_.index = 1;
  user_.OpenLog();
  EXPECT_EQ(user_.logFile, platform::kInvalidFile);
  EXPECT_NE(access(user_.LogFileName().c_str(), F_OK), 0);
}

// A file size limit stands in for a full disk. A log that a failed write
// cuts is named once, whichever writer met the failure, and keeps what came
// before it whole: nothing is written after the loss.
TEST_F(SessionLog, ALogCutByAFailedWriteIsNamedOnceAndEndsThere) {
  using Write = void (*)(CSession&, const std::string&);
  const struct {
    const char* writer;
    Write write;
  } cases[] = {
      {"LogText", [](CSession& u, const std::string& t) { u.LogText(t.c_str()); }},
      {"LogPrintf", [](CSession& u, const std::string& t) { u.LogPrintf("%s", t.c_str()); }},
      {"LogResponse",
       [](CSession& u, const std::string& t) {
         u.LogResponse(t.data(), static_cast<int64_t>(t.size()), false);
       }},
  };
  constexpr size_t kLimit = 8192;
  const std::string piece(3000, 'x');
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    MessageCapture messages;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = kLimit;
    void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    user_.OpenLog();
    for (int i = 0; i < 5; ++i) c.write(user_, piece);
    setrlimit(RLIMIT_FSIZE, &saved);
    user_.LogText("after the loss\n");
    user_.CloseLog();
    signal(SIGXFSZ, savedHandler);
    EXPECT_EQ(messages.TakeOne(), "user 1: the log " + user_.LogFileName() +
                                      " could not be written whole (File too large)");
    // What reached the file is the pieces before the failed one, and the
    // part of it that fitted: a clean start of the log.
    const std::string logged = ReadAll(user_.LogFileName());
    EXPECT_EQ(logged, std::string(kLimit, 'x'));
  }
}

TEST_F(SessionLog, ModeRule) {
  struct Case {
    int32_t log;
    bool ok200, ok404, followUp;
  } cases[] = {{1, true, true, true}, {2, false, true, true}, {3, false, false, false}};
  for (const Case& c : cases) {
    set_.log = c.log;
    user_.OpenLog();
    ASSERT_NE(user_.logFile, platform::kInvalidFile);
    EXPECT_EQ(user_.LogsExchange(200), c.ok200) << c.log;
    EXPECT_EQ(user_.LogsExchange(404), c.ok404) << c.log;
    EXPECT_EQ(user_.LogsFollowUpResponse(), c.followUp) << c.log;
    user_.CloseLog();
    EXPECT_FALSE(user_.LogsExchange(404));  // never without an open log
  }
}

TEST_F(SessionLog, CredentialsAreMasked) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Authorization: Basic dXNlcjpwdw==\r\n", "Authorization: Basic\r\n"},
      {"authorization: basic dXNlcjpwdw==\r\n", "authorization: basic\r\n"},
      {"Authorization: NTLM TlRMTVNTUAABAAAA\r\n", "Authorization: NTLM\r\n"},
      {"Proxy-Authorization: Basic cDpx\r\n", "Proxy-Authorization: Basic\r\n"},
      {"PROXY-AUTHORIZATION:   Basic   cDpx  \n", "PROXY-AUTHORIZATION:   Basic\n"},
      {"Authorization: sekrit-token\r\n", "Authorization:\r\n"},  // bare token
      {"Authorization: sekrit-token   \r\n", "Authorization:\r\n"},
      {"Authorization:sekrit", "Authorization:"},
      {"X-Authorization: Basic keep\r\n", "X-Authorization: Basic keep\r\n"},
      {"Host: a\r\nAuthorization: Basic c2VjcmV0\r\nAccept: */*\r\n\r\n",
       "Host: a\r\nAuthorization: Basic\r\nAccept: */*\r\n\r\n"},
  };
  for (const Case& c : cases) {
    std::string request = Logged([&](CSession& u) { u.LogRequest(c.in, std::strlen(c.in)); });
    EXPECT_EQ(request, c.out) << c.in;
    std::string note = Logged([&](CSession& u) { u.LogText(c.in); });
    EXPECT_EQ(note, c.out) << c.in;
  }
}

TEST_F(SessionLog, TextIsNeverAFormatAndBlocksKeepNulBytes) {
  std::string logged = Logged([](CSession& u) {
    u.LogText("HTTP/1.0 407 100%s %d %n\r\n");
    const char request[] = "POST / HTTP/1.1\r\n\r\na\0b";
    u.LogRequest(request, sizeof request - 1);
    const char response[] = "HTTP/1.1 200 OK\r\n\r\nx\0y";
    u.LogResponse(response, sizeof response - 1, false);
  });
  const char expected[] =
      "HTTP/1.0 407 100%s %d %n\r\nPOST / HTTP/1.1\r\n\r\na\0bHTTP/1.1 200 OK\r\n\r\nx\0y";
  EXPECT_EQ(logged, std::string(expected, sizeof expected - 1));
}

TEST_F(SessionLog, FormattedLinesAreCutAt4095) {
  std::string longText(5000, 'z');
  std::string logged = Logged([&](CSession& u) {
    u.LogPrintf("%s", longText.c_str());
    u.LogPrintf("--- notice from script ---\n%s\n--- end of notice ---\n", "one\ntwo\nthree");
  });
  EXPECT_EQ(logged, std::string(4095, 'z') +
                        "--- notice from script ---\none\ntwo\nthree\n--- end of notice ---\n");
}

// One page as the request code writes it: header, connection notes with the
// copy of a CONNECT request, the request, the response, an image's header
// lines, a file error and a script notice.
TEST_F(SessionLog, OnePageByteForByte) {
  std::string logged = Logged([](CSession& u) {
    u.LogPageHeader(TestSeq, "home", 1);
    u.LogText(
        "\r\nConnecting to remote host: proxy:8000...\r\n"
        "CONNECT shop:443 HTTP/1.0\r\nProxy-Authorization: Basic dTpw\r\n\r\n"
        "Activating SSL...\r\n");
    u.LogPrintf("Request:\r\n");
    const char request[] = "GET /?q=1 HTTP/1.1\r\nHost: shop\r\nAuthorization: Basic dTpw\r\n\r\n";
    u.LogRequest(request, sizeof request - 1);
    u.LogPrintf("\r\n");
    u.LogPrintf("Response:\r\n");
    const char response[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    u.LogResponse(response, sizeof response - 1, false);
    u.LogPrintf("\r\n");
    u.LogPrintf("Response:\r\n");
    const char image[] = "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\n\r\nGIF89a";
    u.LogResponse(image, sizeof image - 1, true);
    u.LogResponse("no empty line", 13, true);  // an image without headers: nothing
    u.LogPrintf("\r\n");
    u.LogPrintf("ERROR: Unable to open file %s\n", "D/missing.bin");
    u.LogPrintf("--- notice from script ---\n%s\n--- end of notice ---\n", "done");
    u.FlushLog();
  });
  EXPECT_EQ(logged,
            "----- [TestSeq]: home(1) -----\r\n"
            "\r\nConnecting to remote host: proxy:8000...\r\n"
            "CONNECT shop:443 HTTP/1.0\r\nProxy-Authorization: Basic\r\n\r\n"
            "Activating SSL...\r\n"
            "Request:\r\n"
            "GET /?q=1 HTTP/1.1\r\nHost: shop\r\nAuthorization: Basic\r\n\r\n"
            "\r\n"
            "Response:\r\n"
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
            "\r\n"
            "Response:\r\n"
            "HTTP/1.1 200 OK\r\nContent-Type: image/gif"
            "\r\n"
            "ERROR: Unable to open file D/missing.bin\n"
            "--- notice from script ---\ndone\n--- end of notice ---\n");
}

}  // namespace
