// The bandwidth account on a clock of the test's own: the pauses it asks
// for keep the average over a transfer at the rate, whatever the pieces.
#include "net/CBandwidthAccount.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Counter units per second, as the platform's performance counter has them.
constexpr int64_t kUnits = 10000000;
constexpr int64_t kMs = kUnits / 1000;
constexpr int64_t kMiB = 1048576;

// A transfer of total bytes in pieces of `piece`, each of which moves in
// `cost` units of its own, with the pauses that the account asks for
// added to the clock. now is the clock, pauses their count.
struct Transfer {
  int64_t now = 0;
  int64_t pauses = 0;
  void Run(CBandwidthAccount &account, int64_t total, int64_t piece, int64_t cost) {
    for (int64_t done = 0; done < total; done += piece) {
      const int64_t begun = now;
      now += cost;
      const int64_t pause = account.Book(piece, begun, now);
      EXPECT_GE(pause, 0);
      if (pause > 0) ++pauses;
      now += pause;
      if (pause > 0) account.Woke(now);
    }
  }
};

// Units that bytes may take at rate bytes per second.
int64_t Allowed(int64_t bytes, int32_t rate) { return bytes * kUnits / rate; }

TEST(BandwidthAccountTest, StepIsTenMsOrTheTimeOfItsBytes) {
  struct Case {
    int32_t rate;
    int64_t step;
  } cases[] = {
      {1, 10 * kMs},
      {8000, 10 * kMs},                 // 64 kbit/s
      {6553600, 10 * kMs},              // 64 KiB take exactly 10 ms
      {25000000, 65536 * kUnits / 25000000},  // 200 Mbit/s: 2.6 ms
      {125000000, 5242},                // 1 Gbit/s: 0.52 ms
      {2147483647, 305},
  };
  for (const Case &c : cases) {
    CBandwidthAccount account;
    account.Reset(c.rate, kUnits);
    EXPECT_EQ(c.step, account.Step()) << c.rate;
  }
}

// 1 MiB from 64 kbit/s to 1 Gbit/s, in the pieces the client uses (single
// header bytes, 1024-byte request pieces, 4096-byte body pieces) over a
// peer far faster than the limit: never faster than the rate, and never
// slower than it by more than a step.
TEST(BandwidthAccountTest, AMebibyteKeepsTheRateInEveryPieceSize) {
  const int32_t rates[] = {8000, 62500, 500000, 2000000, 4000000, 25000000, 125000000};
  const int64_t pieces[] = {1, 1024, 4096};
  for (int32_t rate : rates) {
    for (int64_t piece : pieces) {
      if (piece == 1 && rate < 500000) continue;  // 1 Mi single bytes at 8 kB/s: no news
      CBandwidthAccount account;
      account.Reset(rate, kUnits);
      Transfer t;
      t.Run(account, kMiB, piece, 0);
      const int64_t allowed = Allowed(kMiB, rate);
      EXPECT_GE(t.now, allowed) << rate << " B/s in pieces of " << piece;
      EXPECT_LE(t.now, allowed + account.Step()) << rate << " B/s in pieces of " << piece;
      // The pauses come a step apart at most as often, not one a piece.
      EXPECT_LE(t.pauses, allowed / account.Step() + 1) << rate << " B/s, " << piece;
    }
  }
}

TEST(BandwidthAccountTest, SinglePauses) {
  struct Case {
    const char *what;
    int32_t rate;
    int64_t bytes, took, pause;
  } cases[] = {
      {"1019 ms ahead rounds up to 1020", 1000, 1024, 5 * kMs, 1020 * kMs},
      {"behind: no pause", 1000, 100, 103 * kMs, 0},
      {"a slow send pays only what it still owes", 1000, 1024, 1000 * kMs, 30 * kMs},
      {"exactly on time", 1000, 100, 100 * kMs, 0},
      {"one header byte: a step, the rest is credit", 1000, 1, 0, 10 * kMs},
      {"a pause is at most 120 s", 1000, 200000, 0, 120000 * kMs},
      {"no limit", 0, 500, 0, 0},
  };
  for (const Case &c : cases) {
    CBandwidthAccount account;
    account.Reset(c.rate, kUnits);
    EXPECT_EQ(c.pause, account.Book(c.bytes, 0, c.took)) << c.what;
  }
}

// What one pause rounded up, or one that was cut at its longest, is carried
// to the next transfers.
TEST(BandwidthAccountTest, CreditAndDebtCarryOver) {
  CBandwidthAccount account;
  account.Reset(1000, kUnits);
  // One byte pauses 10 ms: the next nine bytes are paid for.
  ASSERT_EQ(10 * kMs, account.Book(1, 0, 0));
  for (int i = 0; i < 9; ++i) EXPECT_EQ(0, account.Book(1, 10 * kMs, 10 * kMs)) << i;
  EXPECT_EQ(10 * kMs, account.Book(1, 10 * kMs, 10 * kMs));

  // 200 s of bytes: 120 s now, the other 80 s at the next transfer.
  account.Reset(1000, kUnits);
  ASSERT_EQ(120000 * kMs, account.Book(200000, 0, 0));
  EXPECT_EQ(80000 * kMs + 10 * kMs, account.Book(1, 120000 * kMs, 120000 * kMs));
}

// A pause that ends late (a loaded machine) is made up on the next
// transfers; without it each late wake-up would slow the limit down.
TEST(BandwidthAccountTest, ALatePauseIsMadeUp) {
  CBandwidthAccount account;
  account.Reset(1000, kUnits);
  ASSERT_EQ(100 * kMs, account.Book(100, 0, 0));
  account.Woke(150 * kMs);  // 50 ms late, more than the cap's 20 ms
  // The 50 ms pay for the next 50 bytes, in as many pieces as they come.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(0, account.Book(10, 150 * kMs, 150 * kMs)) << i;
  // 250 bytes take 250 ms in all: 100 ms more.
  EXPECT_EQ(100 * kMs, account.Book(100, 150 * kMs, 150 * kMs));
  account.Woke(250 * kMs);
  // An idle gap after a pause that ended on time is capped as any other.
  EXPECT_EQ(80 * kMs, account.Book(100, 60000 * kMs, 60000 * kMs));
}

// An idle gap or a slow peer leaves at most two steps of credit: the bytes
// after it are not sent in a burst.
TEST(BandwidthAccountTest, IdleCreditIsCapped) {
  const int32_t rates[] = {8000, 500000, 25000000, 125000000};
  for (int32_t rate : rates) {
    CBandwidthAccount account;
    account.Reset(rate, kUnits);
    Transfer t;
    t.Run(account, 4096, 4096, 1);
    t.now += 60000 * kMs;  // a minute without a transfer
    const int64_t before = t.now;
    t.Run(account, kMiB, 4096, 1);
    const int64_t cap = CBandwidthAccount::kCreditSteps * account.Step();
    EXPECT_GE(t.now - before, Allowed(kMiB, rate) - cap) << rate;

    // A peer that took a second for its first piece buys no more either.
    account.Reset(rate, kUnits);
    Transfer slow;
    slow.Run(account, 4096, 4096, 1000 * kMs);
    const int64_t after = slow.now;
    slow.Run(account, kMiB, 4096, 1);
    EXPECT_GE(slow.now - after, Allowed(kMiB, rate) - cap - 1) << rate;
  }
}

}  // namespace
