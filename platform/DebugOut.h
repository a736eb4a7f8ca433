// The debug output: trace lines that are meant for a developer, not the host.
#ifndef DULP_PLATFORM_DEBUGOUT_H
#define DULP_PLATFORM_DEBUGOUT_H
namespace platform {

// Receives every text passed to OutputDebugString.
using DebugSink = void (*)(const char* text);

// Hands text to the current sink. The default sink drops it unless the
// environment variable DULP_DEBUG is set, and then writes it to stderr.
// Safe to call from any thread; a null text is ignored.
void OutputDebugString(const char* text);

// Replaces the sink and returns the previous one; nullptr restores the default.
DebugSink SetDebugSink(DebugSink sink);

}  // namespace platform

#endif  // DULP_PLATFORM_DEBUGOUT_H
