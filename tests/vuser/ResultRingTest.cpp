// The script-mode result ring: order of appending, the walk, and seeking the
// shorter way round.
#include <gtest/gtest.h>

#include <vector>

#include "vuser/CResultRing.h"

namespace {

void Fill(CResultRing& ring, int n) {
  for (int i = 0; i < n; ++i) ASSERT_EQ(ring.Append(ResultEntry{"page", i * 10, i, i + 1}), i + 1);
}

TEST(ResultRing, AppendKeepsOrderAndLinks) {
  CResultRing ring;
  ring.Append(ResultEntry{"a", 7, 1, 2});
  ASSERT_EQ(ring.count, 1);
  EXPECT_EQ(ring.cursorIndex, 0);
  EXPECT_EQ(ring.tail->next, ring.tail);
  EXPECT_EQ(ring.tail->prev, ring.tail);
  EXPECT_EQ(ring.tail->result, 7);
  EXPECT_STREQ(ring.tail->pageName, "a");

  ring.Empty();
  Fill(ring, 5);
  EXPECT_EQ(ring.cursor, ring.tail);
  EXPECT_EQ(ring.cursorIndex, 4);
  // next from the newest leads to the oldest; prev runs the other way.
  const ResultEntry* e = ring.tail->next;
  for (int i = 0; i < 5; ++i, e = e->next) {
    EXPECT_EQ(e->result, i * 10);
    EXPECT_EQ(e->next->prev, e);
  }
}

TEST(ResultRing, WalkVisitsEveryEntryOnce) {
  CResultRing ring;
  ring.StartWalk();
  EXPECT_EQ(ring.WalkNext(), nullptr);  // an empty ring's walk visits nothing

  Fill(ring, 4);
  std::vector<int> seen;
  ring.StartWalk();
  for (int guard = 0; guard < 10; ++guard) {
    ResultEntry* e = ring.WalkNext();
    if (e == nullptr) break;
    seen.push_back(e->result);
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 10, 20, 30}));
  EXPECT_EQ(ring.cursorIndex, 3);
}

// A wrong turn is made visible by a decoy spliced into the link that the
// shorter way must not follow: the decoy leads only to itself.
TEST(ResultRing, SeekTakesTheShorterWayAndBackwardsOnATie) {
  CResultRing ring;
  Fill(ring, 4);
  ResultEntry* e[4];
  e[0] = ring.tail->next;
  for (int i = 1; i < 4; ++i) e[i] = e[i - 1]->next;
  ResultEntry decoy{"decoy", -999, 0, 0};
  decoy.next = decoy.prev = &decoy;

  ASSERT_EQ(ring.Seek(0), e[0]);
  e[0]->prev = &decoy;  // 0 -> 1: one step forward, three back
  EXPECT_EQ(ring.Seek(1), e[1]);
  e[0]->prev = e[3];

  e[1]->next = &decoy;  // 1 -> 3: two steps either way, the tie goes back
  EXPECT_EQ(ring.Seek(3), e[3]);
  EXPECT_EQ(ring.cursorIndex, 3);
  e[1]->next = e[2];

  e[3]->prev = &decoy;  // 3 -> 0: one step forward (wrapping), three back
  EXPECT_EQ(ring.Seek(0), e[0]);
  e[3]->prev = e[2];

  EXPECT_EQ(ring.Seek(2), e[2]);
  EXPECT_EQ(ring.Seek(2), e[2]);  // standing there already
  EXPECT_EQ(ring.Seek(4), nullptr);
  EXPECT_EQ(ring.Seek(-1), nullptr);
  CResultRing empty;
  EXPECT_EQ(empty.Seek(0), nullptr);
}

TEST(ResultRing, EmptyReleasesAndLeavesUsable) {
  CResultRing ring;
  Fill(ring, 3);
  ring.Empty();
  EXPECT_EQ(ring.count, 0);
  EXPECT_EQ(ring.tail, nullptr);
  EXPECT_EQ(ring.cursor, nullptr);
  EXPECT_EQ(ring.cursorIndex, 0);
  ring.Empty();
  EXPECT_EQ(ring.Append(ResultEntry{"x", 1, 0, 0}), 1);
}

// Entries come out of blocks that double up to a cap: many requests cost a
// few allocations, the ring stays unbounded and reads as before.
TEST(ResultRing, EntriesComeFromGrowingBlocks) {
  CResultRing ring;
  EXPECT_EQ(ring.BlockCount(), 0);
  Fill(ring, CResultRing::kFirstBlockEntries);
  EXPECT_EQ(ring.BlockCount(), 1);
  ring.Append(ResultEntry{"page", 0, 0, 0});
  EXPECT_EQ(ring.BlockCount(), 2);

  ring.Empty();
  const int n = 5000;  // blocks of 16, 32, ..., 1024 hold 2032, then 1024 each
  Fill(ring, n);
  EXPECT_EQ(ring.BlockCount(), 7 + 3);
  ring.StartWalk();
  int seen = 0;
  for (ResultEntry* e = ring.WalkNext(); e != nullptr && seen <= n; e = ring.WalkNext()) {
    ASSERT_EQ(e->result, seen * 10);
    ++seen;
  }
  EXPECT_EQ(seen, n);
  EXPECT_EQ(ring.Seek(n - 1), ring.tail);
  EXPECT_EQ(ring.Seek(0)->result, 0);
  ring.Empty();
  EXPECT_EQ(ring.BlockCount(), 0);
}

}  // namespace
