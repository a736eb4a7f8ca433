#include "vuser/FramingLimits.h"

namespace {

// "<part> exceeds <max> bytes": the form of every byte limit's text.
std::string ExceedsBytes(const char* part, int64_t max) {
  return std::string(part) + " exceeds " + std::to_string(max) + " bytes";
}

// "more than <max> <things>": the form of every count limit's text.
std::string MoreThan(int32_t max, const char* things) {
  return "more than " + std::to_string(max) + " " + things;
}

}  // namespace

std::string HeaderBlockLimitText() { return ExceedsBytes("header block", kHeaderBlockMax); }

std::string ChunkLineLimitText() { return ExceedsBytes("chunk line", kChunkLineMax); }

std::string InterimLimitText() { return MoreThan(kInterimMax, "interim responses"); }

std::string TrailerBlockLimitText() { return ExceedsBytes("trailer block", kTrailerBlockMax); }

std::string RedirectLimitText() { return MoreThan(kMaxRedirectFollowUps, "redirects"); }
