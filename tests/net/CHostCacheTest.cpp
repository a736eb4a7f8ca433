#include "net/CHostCache.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Atomic because ConcurrentMissesStayConsistent calls the lookup from eight threads at once.
std::atomic<int> gLookups{0};

// Answers "known.test" and "Known.test" with fixed addresses; fails anything
// else. Never touches the network.
uint32_t CountingLookup(const char *name) {
  ++gLookups;
  if (std::strcmp(name, "known.test") == 0) return htonl(0x7F000005);
  if (std::strcmp(name, "Known.test") == 0) return htonl(0x7F000006);
  return 0;
}

class HostCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { gLookups = 0; }
  CHostCache cache{CountingLookup};
};

TEST_F(HostCacheTest, SecondResolveIsAnsweredFromTheCache) {
  uint32_t a = 0;
  ASSERT_TRUE(cache.Resolve("known.test", &a));
  EXPECT_EQ(htonl(0x7F000005), a);
  a = 0;
  ASSERT_TRUE(cache.Resolve("known.test", &a));
  EXPECT_EQ(htonl(0x7F000005), a);
  // One lookup for two resolves: the second answer came from the stored entry.
  EXPECT_EQ(1, gLookups.load());
}

TEST_F(HostCacheTest, FailuresAreNotCached) {
  uint32_t a = 123;
  EXPECT_FALSE(cache.Resolve("missing.test", &a));
  EXPECT_FALSE(cache.Resolve("missing.test", &a));
  // Each failed resolve reaches the lookup again, because a failure leaves no entry.
  EXPECT_EQ(2, gLookups.load());
  EXPECT_EQ(0, cache.Count());
  EXPECT_EQ(0u, a);  // the failed value stays in *address
}

TEST_F(HostCacheTest, DottedAddressesNeedNoLookupAndAreCachedUnderTheirText) {
  uint32_t a = 0;
  ASSERT_TRUE(cache.Resolve("127.0.0.1", &a));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), a);
  // No lookup ran: the text parsed as an address on its own.
  EXPECT_EQ(0, gLookups.load());
  EXPECT_EQ(1, cache.Count());
}

TEST_F(HostCacheTest, ZeroAndBroadcastAreRefused) {
  for (const char *text : {"0.0.0.0", "255.255.255.255"}) {
    uint32_t a = 7;
    EXPECT_FALSE(cache.Resolve(text, &a)) << text;
  }
  EXPECT_EQ(0, cache.Count());
}

TEST_F(HostCacheTest, NamesDifferingInCaseAreSeparateEntries) {
  uint32_t lower = 0, upper = 0;
  ASSERT_TRUE(cache.Resolve("known.test", &lower));
  ASSERT_TRUE(cache.Resolve("Known.test", &upper));
  EXPECT_NE(lower, upper);
  // "known.test" and "Known.test" each cost a lookup and each get an entry, so the key is compared
  // exactly.
  EXPECT_EQ(2, gLookups.load());
  EXPECT_EQ(2, cache.Count());
}

TEST_F(HostCacheTest, NullHostLeavesTheAddressAlone) {
  uint32_t a = 42;
  EXPECT_FALSE(cache.Resolve(nullptr, &a));
  EXPECT_EQ(42u, a);
}

TEST_F(HostCacheTest, ConcurrentMissesStayConsistent) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 200; ++i) {
        uint32_t a = 0;
        EXPECT_TRUE(cache.Resolve("known.test", &a));
        EXPECT_EQ(htonl(0x7F000005), a);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(1, cache.Count());
  // Threads that miss before the first entry is stored may each run the lookup; the test allows
  // one lookup per thread at most, but still exactly one entry.
  EXPECT_GE(gLookups.load(), 1);
  EXPECT_LE(gLookups.load(), 8);
}

TEST(ProcessHostCacheTest, ResolvesLocalhostByName) {
  uint32_t a = 0;
  ASSERT_TRUE(TheHostCache().Resolve("localhost", &a));
  EXPECT_EQ(127u, ntohl(a) >> 24);
}

}  // namespace
