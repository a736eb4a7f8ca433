#include "platform/DebugOut.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {

void DefaultSink(const char* text) {
  // Looked up on every call, so that setting the variable takes effect at once.
  if (std::getenv("DULP_DEBUG") == nullptr) return;
  std::fputs(text, stderr);
}

std::atomic<DebugSink> g_sink{&DefaultSink};

}  // namespace

void OutputDebugString(const char* text) {
  if (text == nullptr) return;
  g_sink.load()(text);
}

DebugSink SetDebugSink(DebugSink sink) {
  DebugSink previous = g_sink.exchange(sink != nullptr ? sink : &DefaultSink);
  return previous;
}

}  // namespace platform
