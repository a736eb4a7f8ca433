// A failed allocation anywhere in a parse: the one fatal message, 0, and a
// test set that holds only complete definitions and leaks nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "TestSupport.h"
#include "engine/CTestSet.h"
#include "testlang/CPage.h"

namespace {

// Counts down the allocations of operator new; the one that reaches 0 throws.
// Negative: no failure armed.
std::atomic<int64_t> gFailAt{-1};

// While gFailAt is 0 or more, each call decrements it, and the call that finds it at 0 throws.
// Setting gFailAt to k therefore fails the (k+1)th allocation, and the counter then drops below 0,
// so only one allocation fails per arming. A zero-byte request is rounded up to 1 so that malloc
// returns a usable pointer.
void* Allocate(size_t n) {
  if (gFailAt.load(std::memory_order_relaxed) >= 0 && gFailAt.fetch_sub(1) == 0) {
    throw std::bad_alloc();
  }
  void* p = std::malloc(n != 0 ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

// Replacing the global operators routes every new in the test binary through Allocate; every
// delete uses free to match the malloc.
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
// The nothrow forms turn the injected bad_alloc into nullptr, as their contract requires.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(InjectedAllocationFailure, FailsCleanlyAtEveryAllocation) {
  TempDir dir;
  std::string inc = dir.Write("inc.test", "[header]\nX: 1\n[inc]\nv=$Seq(i)\n");
  std::string body = dir.Write("body.txt", "a=$NRand(1,2)&b\n");
  const std::string text =
      "clients=2\n[includes]\n" + inc +
      "\n[header]\nH: 1\n[initseq]\na(x=1)\n[script]\nline\n[/script]\n"
      "[p]\n$uri=/x\n$images=a;b\n$fail=!/ok/\n$exportvar=v,/(a)/,$1\n$header=h\n$custom=c\n"
      "q=$LRand(a,b)&$list(1,x)&$rxname(/n/,$1),$var(u)\n$content=" +
      body + "\n[t]\n$content=<<E\nx=$Seq(s)\nE\n[a]\n[testseq]\np(y=2)\n";
  // Fails allocation 0, then 1, then 2, and so on, each against a fresh set, until one parse needs
  // fewer allocations than the index and returns 1.
  int64_t allocation = 0;
  for (; allocation < 100000; ++allocation) {
    auto set = std::make_unique<CTestSet>();
    MessageLog log;
    // The vector is reserved before arming, so storing the fatal message does not have to grow it
    // while the counter is live.
    log.lines.reserve(4);
    gFailAt = allocation;
    int result = set->ParseText("", text.c_str());
    // Disarmed right after the parse, so the checks below allocate normally.
    gFailAt = -1;
    if (result == 1) break;
    ASSERT_EQ(log.Joined(), "FATAL EXCEPTION ARISES WHILE LOADING TEST!") << allocation;
    // Whatever was read stays, and every definition in it is whole.
    set->pages.StartWalk();
    while (auto* node = set->pages.WalkNext()) {
      ASSERT_NE(node->value.name, nullptr) << allocation;
      ASSERT_NE(node->value.uri, nullptr) << allocation;
      ASSERT_NE(node->value.params, nullptr) << allocation;
      // Walks every parameter of each kept page; the result is discarded, and the walk only has to
      // complete over whole nodes.
      DescribeParams(node->value.params->head);
    }
  }
  // Once the loop breaks, allocation holds the first index the parse never reached, so it must lie
  // between these bounds.
  EXPECT_GT(allocation, 10);
  EXPECT_LT(allocation, 100000);  // the parse completes once nothing fails
}

TEST(InjectedAllocationFailure, RunTimeCallsReportZero) {
  CPage page;
  // Arming at 0 fails the first allocation inside AddParam; it must return 0 and leave localParams
  // unset.
  gFailAt = 0;
  int added = page.AddParam("p", "a&$NRand(1,2)");
  gFailAt = -1;
  EXPECT_EQ(added, 0);
  EXPECT_EQ(page.localParams, nullptr);
  const std::string longUri = "$uri=/" + std::string(100, 'x');
  gFailAt = 0;
  int set = page.SetOptions(longUri.c_str(), 1);
  gFailAt = -1;
  EXPECT_EQ(set, 0);
  page.FreeStrings();
}

}  // namespace
