// Run data under memory pressure and with every kind of page content: an
// allocation that fails at any point of the preparation gives one message,
// a 0 and nothing leaked (LSan), and a full run's data releases cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "PrepareTestSupport.h"
#include "foundation/DynBuf.h"
#include "run/RunControl.h"
#include "run/RunPreparation.h"
#include "vuser/CSession.h"

namespace {

// Allocations by operator new left before one fails; negative: never.
thread_local int64_t gAllocationsLeft = -1;

// A block larger than this fails at once, as on a machine without that much
// memory, and never reaches malloc: the tests of huge runs stay fast and
// hold under the sanitizers' allocators.
constexpr std::size_t kLargestBlock = std::size_t{1} << 36;

}  // namespace

// Every operator new of this program goes through here; the array and
// aligned forms forward to it by default. The blocks come from malloc, so
// the matching deletes hand them back to free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {

void* Allocate(std::size_t size) {
  if (gAllocationsLeft == 0) {
    gAllocationsLeft = -1;  // one failure only: the message may allocate
    throw std::bad_alloc();
  }
  if (gAllocationsLeft > 0) --gAllocationsLeft;
  if (size > kLargestBlock) throw std::bad_alloc();
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

const char kRichTest[] =
    "[general]\n"
    "clients=64\n"
    "requests=3\n"
    "[initseq]\n"
    "login\n"
    "[testseq]\n"
    "login\n"
    "shop(q=1,extra=$ARand(1,3))\n"
    "[finalseq]\n"
    "login\n"
    "[login]\n"
    "$fail=!/Welcome/\n"
    "$exportvar=sid,/sid=(\\d+)/,$1\n"
    "$exportvar=tok,/tok=(\\w+)/,t$1\n"
    "$images=/a.gif;/b.gif\n"
    "$header=Content-Type: text/plain\n"
    "$custom=X-Test: 1\n"
    "n=$NRand(1,10,p)&$ARand(2,4)&$LRand(a,\"b,c\")&lit&$Seq(s,01,3)\n"
    "u=$UrlParam(sid)\nh=$Hidden\nr=$RegExp(/id=(\\d+)/,$1)\n"
    "x=$rxname(/f_(\\w+)/,$1),$Seq(q,5,5)&$list(1,a,b)\n"
    "v=$var(sid,none)\nc=$clid(u,s)\nl=$list(0,a,b,c)\ne=$enc<<a b\n"
    "f=$File(/nonexistent/up.bin,text/plain)\n"
    "[shop]\n"
    "$content=<<END\n"
    "{\"id\":\"$clid(u)\",\"n\":$NRand(1,10),\"s\":$Seq(k,1,1)}\n"
    "END\n";

const char kLastPage[] = "sid=12 tok=ab f_name id=7 <input name=\"h\" value=\"v\">";

// Builds every page of every user once, as requests would.
void EvaluateAll(CTestSet& set) {
  for (int32_t s = 0; s < set.runClients; ++s) {
    CSession& user = set.sessions[s];
    user.pages.StartWalk();
    while (auto* node = user.pages.WalkNext()) {
      user.BuildParameters(&node->value, kLastPage);
      ASSERT_GT(DynBufLength(user.body), 0);
    }
  }
}

TEST(PrepareMemory, RichTestInEveryLayoutReleasesCleanly) {
  TestSetPtr set = ParsedTestSet(kRichTest);
  ASSERT_NE(set, nullptr);
  struct Layout {
    int32_t nodetails, timestamp;
    const char* script;
    RunLayout expected;
  } layouts[] = {
      {0, 1, "", kRunTimings},
      {1, 0, "", kRunAggregates},
      {0, 0, "s.vbs", kRunResultRing},
  };
  for (const Layout& layout : layouts) {
    set->nodetails = layout.nodetails;
    set->timestamp = layout.timestamp;
    std::snprintf(set->scriptfile, sizeof set->scriptfile, "%s", layout.script);
    ASSERT_EQ(set->PrepareRun(), 1);
    EXPECT_EQ(set->runLayout, layout.expected);
    EvaluateAll(*set);
  }
  // The set goes with its run data still there, as FreeTestSet does it.
  delete set.release();
}

TEST(PrepareMemory, EveryAllocationFailureIsReported) {
  TestSetPtr set = ParsedTestSet(kRichTest);
  ASSERT_NE(set, nullptr);
  set->clients = 4;
  set->timestamp = 1;
  bool succeeded = false;
  int failures = 0;
  for (int64_t failAt = 0; failAt < 100000 && !succeeded; ++failAt) {
    CapturedMessages messages;
    gAllocationsLeft = failAt;
    int result = set->PrepareRun();
    bool failed = gAllocationsLeft == -1 && result == 0;
    gAllocationsLeft = -1;
    if (failed) {
      ++failures;
      ASSERT_EQ(messages.lines().size(), 1u) << failAt;
      EXPECT_EQ(messages.lines()[0], "Error: not enough memory for the run data!");
      EXPECT_EQ(set->runLayout, kRunNoStorage);
      EXPECT_EQ(set->sessions, nullptr);
      EXPECT_EQ(GetRunResults(set.get(), 0), nullptr);
    } else {
      ASSERT_EQ(result, 1) << failAt;
      succeeded = true;
    }
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 20);  // users, copies, maps, counters, rows, stamps
}

// However large the run, the size of its timings is named before any of
// its data is made, and a run that cannot be had fails at once.
TEST(PrepareMemory, HugeRunNamesItsSizeFirst) {
  struct Case {
    const char* settings;
    const char* sizeLine;  // "" for none
  } cases[] = {
      // 2^31 - 1 users of one page by 2^31 - 1 iterations: 2^64 bytes, past
      // what 64 bits hold.
      {"clients=2147483647\nrequests=2147483647\n[a]\n",
       "The run data take 17592186044415 MiB; nodetails=1 keeps them small."},
      {"clients=2147483647\nrequests=2147483647\ntimestamp=1\n[a]\n[b]\n[c]\n",
       "The run data take 87960930189311 MiB; nodetails=1 keeps them small."},
      {"clients=2147483647\nrequests=2147483647\nnodetails=1\n[a]\n", ""},
  };
  for (const Case& c : cases) {
    TestSetPtr set = ParsedTestSet((std::string("[general]\n") + c.settings).c_str());
    ASSERT_NE(set, nullptr) << c.settings;
    CapturedMessages messages;
    EXPECT_EQ(set->PrepareRun(), 0);
    std::vector<std::string> expected;
    if (c.sizeLine[0] != '\0') expected.push_back(c.sizeLine);
    expected.push_back("Error: not enough memory for the run data!");
    EXPECT_EQ(messages.lines(), expected) << c.settings;
    EXPECT_EQ(set->sessions, nullptr);
  }
}

}  // namespace
