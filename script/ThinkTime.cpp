#include "script/ThinkTime.h"

#include "engine/CTestSet.h"
#include "platform/Atomic.h"
#include "platform/Clock.h"

bool ScriptThinkTime(const CTestSet& set, int64_t ms) {
  if (ms <= 0) return true;
  const uint32_t start = platform::GetTickCount();
  for (;;) {
    if (platform::InterlockedLoad(&set.abortFlag) != 0) return false;
    const int64_t left = ms - static_cast<int64_t>(platform::GetTickCount() - start);
    if (left <= 0) return true;
    platform::Sleep(left < kThinkTimeSlice ? static_cast<uint32_t>(left) : kThinkTimeSlice);
  }
}
