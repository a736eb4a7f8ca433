#include "foundation/DynBuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Frees the DynBuf at scope exit, whatever the test did to the handle.
struct DynBufGuard {
  char* h;
  explicit DynBufGuard(int32_t capacity) : h(DynBufAlloc(capacity)) {}
  ~DynBufGuard() { DynBufFree(h); }
};

TEST(DynBufTest, GrowthRuleTable) {
  struct Case {
    int32_t capacity;
    int64_t needed;
    int32_t grown;
  } cases[] = {
      {0, 1, 1},
      {0, 11, 12},              // 0 1 2 3 4 5 6 7 8 10 12: below 4 one byte a step
      {3, 12, 12},              // 3 4 5 6 7 8 10 12
      {100, 100, 100},          // already enough
      {100, 101, 125},
      {8192, 8193, 10240},
      {1 << 30, INT32_MAX, INT32_MAX},    // 2^30 ... 2097152000, then capped
      {2000000000, 2000000001, INT32_MAX},  // the quarter step would pass INT32_MAX
      {INT32_MAX - 1, INT32_MAX, INT32_MAX},
      {INT32_MAX, INT32_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DynBufGrownCapacity(c.capacity, c.needed), c.grown)
        << c.capacity << " -> " << c.needed;
  }
  EXPECT_THROW(DynBufGrownCapacity(INT32_MAX, int64_t{INT32_MAX} + 1), std::bad_alloc);
  EXPECT_THROW(DynBufGrownCapacity(100, int64_t{INT32_MAX} * 2 + 20), std::bad_alloc);
}

TEST(DynBufTest, NewBufferIsEmptyTextAndFirstAppendGrows) {
  DynBufGuard b(0);
  EXPECT_STREQ(b.h, "");
  EXPECT_EQ(DynBufLength(b.h), 0);
  EXPECT_EQ(DynBufAppend(&b.h, "x", 1), 1);
  EXPECT_GE(DynBufCapacity(b.h), 11);
  EXPECT_STREQ(b.h, "x");

  DynBufGuard small(3);
  EXPECT_EQ(DynBufAppend(&small.h, "ab", 2), 2);
  EXPECT_GE(DynBufCapacity(small.h), 12);
  EXPECT_STREQ(small.h, "ab");
}

TEST(DynBufTest, AppendKeepsTenBytesOfSlack) {
  DynBufGuard b(100);
  std::string fill(85, 'f');
  DynBufAppend(&b.h, fill.data(), 85);
  const char* before = b.h;
  EXPECT_EQ(DynBufAppend(&b.h, "12345", 5), 90);  // 90 + 10 = 100: fits
  EXPECT_EQ(b.h, before);
  EXPECT_EQ(DynBufCapacity(b.h), 100);
  EXPECT_EQ(DynBufAppend(&b.h, "6", 1), 91);
  EXPECT_EQ(DynBufCapacity(b.h), 125);
  EXPECT_EQ(std::string(b.h), fill + "123456");
}

TEST(DynBufTest, EmptyOrNegativeAppendsChangeNothing) {
  DynBufGuard b(4);
  DynBufAppendStr(&b.h, "abc");
  const char* before = b.h;
  int32_t cap = DynBufCapacity(b.h);
  EXPECT_EQ(DynBufAppend(&b.h, "zz", 0), 3);
  EXPECT_EQ(DynBufAppend(&b.h, "zz", -5), 3);
  EXPECT_EQ(DynBufAppendStr(&b.h, ""), 3);
  EXPECT_EQ(b.h, before);
  EXPECT_EQ(DynBufCapacity(b.h), cap);
  EXPECT_STREQ(b.h, "abc");
}

TEST(DynBufTest, EmbeddedNulBytesCountAndClearKeepsCapacity) {
  DynBufGuard b(2);
  DynBufAppend(&b.h, "a\0b\0", 4);
  EXPECT_EQ(DynBufLength(b.h), 4);
  EXPECT_EQ(std::memcmp(b.h, "a\0b\0", 5), 0);
  b.h[4] = 'x';
  EXPECT_EQ(DynBufCStr(b.h)[4], '\0');

  int32_t cap = DynBufCapacity(b.h);
  DynBufClear(b.h);
  EXPECT_EQ(DynBufLength(b.h), 0);
  EXPECT_STREQ(b.h, "");
  EXPECT_EQ(DynBufCapacity(b.h), cap);
  DynBufAppendStr(&b.h, "again");
  EXPECT_STREQ(b.h, "again");
}

TEST(DynBufTest, SelfAppendAcrossGrowth) {
  // The source lies in the block that the append replaces; ASan reports a
  // read of the freed block if the old one goes first.
  DynBufGuard b(0);
  std::string expect = "seed-";
  DynBufAppendStr(&b.h, expect.c_str());
  for (int round = 0; round < 14; ++round) {
    DynBufAppend(&b.h, b.h, DynBufLength(b.h));
    expect += expect;
  }
  ASSERT_EQ(DynBufLength(b.h), static_cast<int32_t>(expect.size()));
  EXPECT_EQ(std::string(b.h), expect);

  // A tail piece of itself, growing and not.
  DynBufClear(b.h);
  DynBufAppendStr(&b.h, "0123456789");
  DynBufAppend(&b.h, b.h + 5, 5);
  EXPECT_STREQ(b.h, "012345678956789");
}

TEST(DynBufTest, AppendPastInt32CapacityThrowsAndLeavesBufferIntact) {
  DynBufGuard b(16);
  DynBufAppendStr(&b.h, "kept");
  char* before = b.h;
  // The size check comes before any byte is read, so no source is needed.
  EXPECT_THROW(DynBufAppend(&b.h, "", INT32_MAX), std::bad_alloc);
  EXPECT_EQ(b.h, before);
  EXPECT_STREQ(b.h, "kept");
  EXPECT_EQ(DynBufLength(b.h), 4);
}

// Receiving in place: room is made once, the data before it survives a
// move, and only what the writer commits counts.
TEST(DynBufTest, ReserveThenSetLengthTakesInWrittenBytes) {
  DynBufGuard b(4);
  DynBufAppendStr(&b.h, "head");
  char* tail = DynBufReserve(&b.h, 100);
  EXPECT_EQ(tail, b.h + 4);
  EXPECT_GE(DynBufRoom(b.h), 100);
  EXPECT_STREQ(b.h, "head");
  std::memcpy(tail, "body\0more", 9);
  DynBufSetLength(b.h, 4 + 9);
  EXPECT_EQ(DynBufLength(b.h), 13);
  EXPECT_EQ(std::string(b.h, 13), std::string("headbody\0more", 13));
  EXPECT_EQ(b.h[13], '\0');

  // Room that is there already: nothing moves.
  char* before = b.h;
  EXPECT_EQ(DynBufReserve(&b.h, DynBufRoom(b.h)), before + 13);
  EXPECT_EQ(b.h, before);

  // Shortening, and lengths outside 0 .. capacity clamped.
  DynBufSetLength(b.h, 4);
  EXPECT_STREQ(b.h, "head");
  DynBufSetLength(b.h, -3);
  EXPECT_EQ(DynBufLength(b.h), 0);
  DynBufSetLength(b.h, DynBufCapacity(b.h) + 50);
  EXPECT_EQ(DynBufLength(b.h), DynBufCapacity(b.h));
  EXPECT_EQ(DynBufRoom(b.h), 0);
  EXPECT_THROW(DynBufReserve(&b.h, INT32_MAX), std::bad_alloc);
}

TEST(DynBufTest, NegativeCapacityGivesEmptyBuffer) {
  DynBufGuard b(-8);
  EXPECT_EQ(DynBufCapacity(b.h), 0);
  DynBufAppendStr(&b.h, "ok");
  EXPECT_STREQ(b.h, "ok");
  DynBufFree(nullptr);
}

}  // namespace
