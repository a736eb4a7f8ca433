#include "script/ThinkTime.h"

#include "engine/CTestSet.h"

bool ScriptThinkTime(CTestSet& set, int64_t ms) {
  if (ms <= 0) return true;
  // The sleep takes 32-bit milliseconds: a longer wait goes in pieces.
  while (ms > 0) {
    const uint32_t piece = ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
    if (set.SleepUnlessAborted(piece)) return false;
    ms -= piece;
  }
  return true;
}
