/*
 * Checks the debug-output sink. A sink installed with SetDebugSink receives every
 * OutputDebugString text, from several threads at once, while a null text adds nothing. The
 * default sink writes to stderr only while DULP_DEBUG is set. Each test puts back the sink and
 * environment it found.
 */
#include "platform/DebugOut.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Capture is called from four threads at once, so appending to g_captured needs the mutex.
std::mutex g_capturedLock;
std::string g_captured;

void Capture(const char* text) {
  std::lock_guard<std::mutex> guard(g_capturedLock);
  g_captured += text;
}

TEST(DebugOut, ReplacedSinkGetsEveryText) {
  g_captured.clear();
  platform::DebugSink previous = platform::SetDebugSink(&Capture);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) platform::OutputDebugString("x");
    });
  }
  for (std::thread& t : threads) t.join();
  // The expected text below holds nothing for this call, so a null text must be dropped.
  platform::OutputDebugString(nullptr);
  platform::OutputDebugString("CDulpObject::AddRef\n");
  // SetDebugSink returns the sink it replaces, which here is Capture.
  EXPECT_EQ(platform::SetDebugSink(previous), &Capture);
  EXPECT_EQ(g_captured, std::string(400, 'x') + "CDulpObject::AddRef\n");
}

TEST(DebugOut, DefaultSinkWritesToStderrOnlyWhenAsked) {
  // Passing nullptr selects the default sink.
  platform::DebugSink previous = platform::SetDebugSink(nullptr);  // the default
  // The value is copied before setenv or unsetenv run, since those calls may invalidate the
  // pointer getenv returned.
  const char* saved = getenv("DULP_DEBUG");
  const std::string savedValue = saved != nullptr ? saved : "";

  unsetenv("DULP_DEBUG");
  testing::internal::CaptureStderr();
  platform::OutputDebugString("dropped\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  setenv("DULP_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  platform::OutputDebugString("~CScriptedFrame\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "~CScriptedFrame\n");

  if (saved != nullptr) {
    setenv("DULP_DEBUG", savedValue.c_str(), 1);
  } else {
    unsetenv("DULP_DEBUG");
  }
  platform::SetDebugSink(previous);
}

}  // namespace
