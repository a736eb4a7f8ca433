// The deepest programs the parser accepts still parse and run within the
// stack of a script-mode virtual user's thread (1 MiB), sanitizers included.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "VbsTestHost.h"

namespace {

constexpr size_t kUserThreadStack = 1024 * 1024;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

struct Job {
  std::u16string code;
  VbsOutcome out;
};

// Thread entry point: the Job lives on the caller's stack, and the caller joins before reading it,
// so the pointer stays valid for the whole run.
void* RunJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  job->out = RunVbs(job->code);
  return nullptr;
}

// The script runs on a new thread whose stack is set to kUserThreadStack. The join waits for
// RunJob to store the outcome before job.out is returned.
VbsOutcome RunOnSmallStack(const std::string& code) {
  Job job{std::u16string(code.begin(), code.end()), {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kUserThreadStack);
  pthread_t thread;
  EXPECT_EQ(pthread_create(&thread, &attr, RunJob, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.out;
}

TEST(VbsStack, DeepestNestingFitsAUserThread) {
  const int n = 45;  // nesting of two levels per step stays under the cap
  std::string parens = "x = " + Repeat("(", 95) + "1" + Repeat(")", 95) + "\nMsgBox x";
  std::string ifs = Repeat("If 1 Then\n", n) + "MsgBox \"in\"\n" + Repeat("End If\n", n);
  std::string calls = "Function F(a)\n  F = a\nEnd Function\nMsgBox " + Repeat("F(", 90) + "2" +
                      Repeat(")", 90);
  // One plus 390 further "+ 1" terms, so MsgBox shows 391.
  std::string chain = "x = 1" + Repeat(" + 1", 390) + "\nMsgBox x";
  EXPECT_EQ(RunOnSmallStack(parens).log, "1");
  EXPECT_EQ(RunOnSmallStack(ifs).log, "in");
  EXPECT_EQ(RunOnSmallStack(calls).log, "2");
  EXPECT_EQ(RunOnSmallStack(chain).log, "391");
}

TEST(VbsStack, RunawayRecursionStopsOnAUserThread) {
  // S calls itself with no end, so the run must end with a reported stack error rather than
  // overflowing the 1 MiB thread.
  VbsOutcome out = RunOnSmallStack("Sub S(n)\n  S n + 1\nEnd Sub\nS 0");
  EXPECT_EQ(out.errors, "(1,2): Out of stack space");
}

}  // namespace
