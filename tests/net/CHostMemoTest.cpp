#include "net/CHostMemo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/CHostCache.h"

namespace {

// Answers "h0.test" .. "h9.test" with 127.0.0.<n + 1>; fails anything else.
uint32_t FakeLookup(const char *name) {
  if (std::strlen(name) == 7 && name[0] == 'h' && name[1] >= '0' && name[1] <= '9' &&
      std::strcmp(name + 2, ".test") == 0) {
    return htonl(0x7F000001 + static_cast<uint32_t>(name[1] - '0'));
  }
  return 0;
}

// A shared cache that records every name that reaches it.
class WatchedCache : public CHostCache {
 public:
  WatchedCache() : CHostCache(FakeLookup) {}
  bool Resolve(const char *host, uint32_t *address) override {
    asked.emplace_back(host);
    return CHostCache::Resolve(host, address);
  }
  std::vector<std::string> asked;
};

class HostMemoTest : public ::testing::Test {
 protected:
  // Resolves through the memo; the address, or 0 on failure.
  uint32_t Resolve(const char *host) {
    uint32_t address = 0;
    return memo.Resolve(host, &address) ? address : 0;
  }
  WatchedCache cache;
  CHostMemo memo{&cache};
};

TEST_F(HostMemoTest, RepeatedNamesNeverReachTheSharedCache) {
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Resolve("h0.test"), htonl(0x7F000001));
    ASSERT_EQ(Resolve("h1.test"), htonl(0x7F000002));
  }
  EXPECT_EQ(cache.asked, (std::vector<std::string>{"h0.test", "h1.test"}));
}

TEST_F(HostMemoTest, FailuresAndOtherSpellingsAreAskedEachTime) {
  EXPECT_EQ(Resolve("nowhere.test"), 0u);
  EXPECT_EQ(Resolve("nowhere.test"), 0u);
  EXPECT_EQ(Resolve("h3.test"), htonl(0x7F000004));
  EXPECT_EQ(Resolve("H3.test"), 0u);  // names compare exactly, as in the cache
  uint32_t untouched = 7;
  EXPECT_FALSE(memo.Resolve(nullptr, &untouched));
  EXPECT_EQ(cache.asked,
            (std::vector<std::string>{"nowhere.test", "nowhere.test", "h3.test", "H3.test"}));
}

TEST_F(HostMemoTest, MoreNamesThanEntriesReplaceTheOldest) {
  static_assert(CHostMemo::kEntries == 4, "the names below fill the memo once");
  for (const char *name : {"h0.test", "h1.test", "h2.test", "h3.test", "h4.test"}) {
    ASSERT_NE(Resolve(name), 0u) << name;
  }
  cache.asked.clear();
  // h0 made room for h4; h1 .. h4 are still held.
  for (const char *name : {"h1.test", "h2.test", "h3.test", "h4.test"}) {
    ASSERT_NE(Resolve(name), 0u) << name;
  }
  EXPECT_TRUE(cache.asked.empty());
  EXPECT_EQ(Resolve("h0.test"), htonl(0x7F000001));
  EXPECT_EQ(cache.asked, (std::vector<std::string>{"h0.test"}));
}

// Without a cache of its own, the memo answers from the process-wide one,
// numeric addresses included.
TEST(HostMemoDefaultTest, UsesTheProcessWideCache) {
  CHostMemo memo;
  uint32_t address = 0;
  ASSERT_TRUE(memo.Resolve("127.0.0.9", &address));
  EXPECT_EQ(address, htonl(0x7F000009));
  uint32_t shared = 0;
  ASSERT_TRUE(TheHostCache().Resolve("127.0.0.9", &shared));
  EXPECT_EQ(shared, address);
}

}  // namespace
