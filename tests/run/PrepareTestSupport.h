// Helpers for the run-preparation tests: a test set made from a test text,
// and the messages that reach the host while it is used.
#ifndef DULP_TESTS_RUN_PREPARETESTSUPPORT_H
#define DULP_TESTS_RUN_PREPARETESTSUPPORT_H

#include <memory>
#include <string>
#include <vector>

#include "engine/CHostInterface.h"
#include "engine/CTestSet.h"

// Collects every message for its lifetime.
class CapturedMessages {
 public:
  CapturedMessages() { CHostInterface::Instance().SetOutFunc(this, &CapturedMessages::Take); }
  ~CapturedMessages() { CHostInterface::Instance().SetOutFunc(nullptr, nullptr); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  static int32_t Take(void* context, const char* text) {
    static_cast<CapturedMessages*>(context)->lines_.emplace_back(text);
    return 0;
  }
  std::vector<std::string> lines_;
};

// A test set parsed from text; run data is released before the set goes.
struct TestSetDeleter {
  void operator()(CTestSet* set) const {
    set->FreeRunData();
    delete set;
  }
};
using TestSetPtr = std::unique_ptr<CTestSet, TestSetDeleter>;

inline TestSetPtr ParsedTestSet(const char* text) {
  TestSetPtr set(new CTestSet);
  if (!set->ParseText("", text)) return nullptr;
  return set;
}

#endif  // DULP_TESTS_RUN_PREPARETESTSUPPORT_H
