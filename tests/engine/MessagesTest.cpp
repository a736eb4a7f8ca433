// The message channel and the default callbacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "MessageCapture.h"
#include "engine/Messages.h"
#include "include/dulpcore.h"

namespace {

TEST(PrintMessageTest, TrailingLineFeedsGoAndCarriageReturnsStay) {
  struct Case {
    const char* text;
    const char* delivered;
  } const cases[] = {
      {"two\n\n", "two"},   {"crlf\r\n", "crlf\r"}, {"\n", ""},         {"", ""},
      {"cr\r", "cr\r"},     {"a\nb\n", "a\nb"},     {"\n\n\n", ""},     {"plain", "plain"},
      {"a\n\r", "a\n\r"},   {"mid\nline", "mid\nline"},
  };
  MessageCapture capture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PrintMessage("%s", c.text);
    EXPECT_EQ(capture.TakeOne(), c.delivered);
  }
}

TEST(PrintMessageTest, FormatsAndReturnsWhatOutFuncReturns) {
  MessageCapture capture;
  capture.result = 12345;
  EXPECT_EQ(PrintMessage("Page %s not found! %d%%\n", "home", 7), 12345);
  EXPECT_EQ(capture.TakeOne(), "Page home not found! 7%");
}

TEST(PrintMessageTest, LongMessagesAreCutTo4095Characters) {
  MessageCapture capture;
  for (size_t length : {4094u, 4095u, 4096u, 10000u}) {
    SCOPED_TRACE(length);
    std::string text(length, 'x');
    PrintMessage("%s", text.c_str());
    EXPECT_EQ(capture.TakeOne(), text.substr(0, 4095));
  }
  // The cut comes before the line feeds are removed: a line feed at the
  // edge of the buffer goes, one beyond it was never there.
  std::string edge(4094, 'y');
  PrintMessage("%s\n\n", edge.c_str());
  EXPECT_EQ(capture.TakeOne(), edge);
}

TEST(PrintMessageTest, GoesToStandardOutputWithoutAHostFunction) {
  SetOutFunc(nullptr, nullptr);
  testing::internal::CaptureStdout();
  int printed = PrintMessage("to stdout %d\n", 42);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout 42\n");
  EXPECT_EQ(printed, 13);
}

TEST(PrintMessageTest, DefaultOutputEndsEachMessageOnItsLine) {
  // Messages with and without their own line feed each stand on a line; a
  // progress line ends in its carriage return, for the next to write over.
  struct Case {
    const char* message;
    const char* printed;
  } cases[] = {
      {"no line end", "no line end\n"},
      {"one line end\n", "one line end\n"},
      {"two line ends\n\n", "two line ends\n"},
      {"Request: 3/10\r", "Request: 3/10\r"},
      {"\n", "\n"},
  };
  SetOutFunc(nullptr, nullptr);
  testing::internal::CaptureStdout();
  std::string expected;
  for (const Case& c : cases) {
    PrintMessage("%s", c.message);
    expected += c.printed;
  }
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST(PrintMessageTest, EightThreadsPrintAtOnce) {
  MessageCapture capture;
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) PrintMessage("thread %d message %d\n", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> got = capture.Take();
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kEach));
  // Every message arrives whole, and each thread's in its own order.
  std::vector<int> next(kThreads, 0);
  for (const std::string& text : got) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(text.c_str(), "thread %d message %d", &t, &i), 2) << text;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(i, next[t]++);
    EXPECT_EQ(text, "thread " + std::to_string(t) + " message " + std::to_string(i));
  }
}

TEST(CallbacksTest, SettersReturnTheContextAndNullRestoresTheDefault) {
  int context = 0;
  EXPECT_EQ(SetOutFunc(&context, nullptr), &context);
  EXPECT_EQ(SetProgressReporter(&context, nullptr), &context);
  // With NULL functions the defaults serve: progress reaches standard output.
  testing::internal::CaptureStdout();
  DefaultProgressReporter(nullptr, 1, 2);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Request: 1/2\r");
  SetProgressReporter(nullptr, nullptr);
  SetOutFunc(nullptr, nullptr);
}

TEST(CallbacksTest, DefaultProgressReporterCapsDoneAtTheTotal) {
  MessageCapture capture;
  DefaultProgressReporter(nullptr, 12, 10);
  EXPECT_EQ(capture.TakeOne(), "Request: 10/10\r");
  DefaultProgressReporter(nullptr, 3, 10);
  EXPECT_EQ(capture.TakeOne(), "Request: 3/10\r");
  DefaultProgressReporter(nullptr, 77, -1);
  EXPECT_EQ(capture.TakeOne(), "Requests made so far: 77\r");
  // A run with a time limit of 60 s reports seconds against it.
  DefaultProgressReporter(nullptr, 45, -61);
  EXPECT_EQ(capture.TakeOne(), "Time: 45/60 s\r");
  // Users still being started: 17 of 50 so far.
  DefaultProgressReporter(nullptr, -17, 50);
  EXPECT_EQ(capture.TakeOne(), "Starting users: 17/50\r");
}

TEST(CallbacksTest, DefaultResultsWriterWritesNothing) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(DefaultResultsWriter(nullptr, "report"), 0);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
