// Construction, reset and destruction of a virtual user.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "foundation/DynBuf.h"
#include "vuser/CResultRing.h"
#include "vuser/CSession.h"

namespace {

TEST(Session, FreshUserIsEmpty) {
  CSession user;
  EXPECT_TRUE(user.referrer.empty());
  EXPECT_TRUE(user.lastHost.empty());
  EXPECT_EQ(user.lastPort, 0);
  EXPECT_EQ(user.bytesSent, 0u);
  EXPECT_EQ(user.bytesReceived, 0u);
  EXPECT_EQ(user.sendTime, 0.0);
  EXPECT_EQ(user.receiveTime, 0.0);
  EXPECT_EQ(user.cookies.First(), nullptr);
  EXPECT_EQ(user.variables.count, 0);
  EXPECT_EQ(user.pages.count, 0);
  EXPECT_EQ(user.logFile, platform::kInvalidFile);
  EXPECT_EQ(user.results.timings, nullptr);
  EXPECT_EQ(user.results.resultRing, nullptr);
  EXPECT_EQ(user.idleConnection, nullptr);
  EXPECT_EQ(user.testSet, nullptr);
  // The buffers exist as empty strings with their first capacities.
  EXPECT_GE(DynBufCapacity(user.response), 8192);
  EXPECT_GE(DynBufCapacity(user.request), 1024);
  EXPECT_GE(DynBufCapacity(user.body), 4096);
  EXPECT_GE(DynBufCapacity(user.lastPage), 8192);
  EXPECT_STREQ(user.body, "");
  EXPECT_EQ(user.lineBufferSize, 4096);
  ASSERT_NE(user.lineBuffer, nullptr);
}

TEST(Session, ResetClearsCountersAndEmptiesTheRing) {
  CSession user;
  user.pagesMade = 3;
  user.iterations = 4;
  user.referrer = "http://a/";
  user.lastHost = "a";
  user.lastPort = 8080;
  user.bytesSent = 10;
  user.bytesReceived = 20;
  user.sendTime = 1.5;
  user.receiveTime = 2.5;
  user.Reset();  // no ring: nothing else happens
  EXPECT_EQ(user.pagesMade, 0);
  EXPECT_EQ(user.iterations, 0);
  EXPECT_TRUE(user.referrer.empty());
  EXPECT_TRUE(user.lastHost.empty());
  EXPECT_EQ(user.lastPort, 0);
  EXPECT_EQ(user.bytesSent + user.bytesReceived, 0u);
  EXPECT_EQ(user.sendTime + user.receiveTime, 0.0);

  CResultRing ring;
  ring.Append(ResultEntry{"p", 5, 1, 2});
  ring.Append(ResultEntry{"p", 6, 2, 3});
  user.results.resultRing = &ring;
  user.Reset();
  EXPECT_EQ(user.results.resultRing, &ring);
  EXPECT_EQ(ring.count, 0);
  EXPECT_EQ(ring.tail, nullptr);
  user.results.resultRing = nullptr;
}

TEST(Session, DestructorReleasesCookiesVariablesAndStamps) {
  // Run under ASan/LSan: every owned block must be released. (The iteration
  // stamps are the run data's, released with it: see tests/run.)
  CSession* user = new CSession;
  user->cookies.Store("a", "1");
  user->cookies.Store("b", "2");
  user->cookies.Delete("b");  // a deleted cookie keeps its node
  *user->variables.FindOrAdd("sid") = strdup("x");
  ASSERT_TRUE(user->GrowLineBuffer(10000));
  EXPECT_EQ(user->lineBufferSize, 10000);
  EXPECT_TRUE(user->GrowLineBuffer(100));  // never shrinks
  EXPECT_EQ(user->lineBufferSize, 10000);
  delete user;
}

TEST(Session, SequenceKindNames) {
  EXPECT_STREQ(SequenceKindName(InitSeq), "InitSeq");
  EXPECT_STREQ(SequenceKindName(TestSeq), "TestSeq");
  EXPECT_STREQ(SequenceKindName(FinalSeq), "FinalSeq");
}

}  // namespace
