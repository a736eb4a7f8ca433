// What a test set owns, how it is released, and what GetInfo reads of it.
// Run under ASan, these tests catch a leak or a double release in teardown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "include/dulpcore.h"
#include "testlang/CPage.h"
#include "testlang/SequenceItem.h"

namespace {

// Appends a line to a list the way the parser does: owned copies.
void Append(SequenceItem*& head, const char* text, const char* args = nullptr) {
  auto* item = new SequenceItem;
  item->text = strdup(text);
  item->args = args != nullptr ? strdup(args) : nullptr;
  SequenceItem** tail = &head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = item;
}

TEST(TestSetLifetimeTest, FreeTestSetReleasesEverythingTheSetOwns) {
  CTestSet* set = CreateTestSet(0);
  ASSERT_NE(set, nullptr);
  Append(set->initSeq, "login");
  Append(set->testSeq, "home", "delay=5)");
  Append(set->testSeq, "search");
  Append(set->finalSeq, "logout");
  Append(set->headerLines, "X-Test: 1");
  set->initSeqCount = 1;
  set->testSeqCount = 2;
  set->finalSeqCount = 1;
  set->scriptText = DynBufAlloc(2048);
  DynBufAppendStr(&set->scriptText, "Sub Main\nEnd Sub\n");
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) {
    *set->gvars.FindOrAdd(name) = strdup("value");
    CPage* page = set->pages.FindOrAdd(name);
    page->name = strdup(name);
    page->uri = strdup("/x");
    page->server = strdup("127.0.0.1");
  }
  EXPECT_EQ(set->pages.size, 16u);
  FreeTestSet(set);
}

TEST(TestSetLifetimeTest, FreeSequencesEmptiesTheThreeLists) {
  CTestSet set;
  Append(set.initSeq, "a");
  Append(set.testSeq, "b", "x)");
  Append(set.finalSeq, "c");
  Append(set.headerLines, "H: 1");
  set.FreeSequences();
  EXPECT_EQ(set.initSeq, nullptr);
  EXPECT_EQ(set.testSeq, nullptr);
  EXPECT_EQ(set.finalSeq, nullptr);
  // The header lines are not a sequence: they stay until the set goes.
  EXPECT_NE(set.headerLines, nullptr);
}

TEST(TestSetLifetimeTest, GetInfoHandsOutTheTestSequenceNamesInOrder) {
  CTestSet* set = CreateTestSet(0);
  Append(set->testSeq, "home", "x=1)");
  Append(set->testSeq, "search");
  set->testSeqCount = 2;
  TestInfo info{};
  ASSERT_EQ(GetInfo(set, &info), 1);
  EXPECT_EQ(info.pages, 2);
  ASSERT_NE(info.pageNames, nullptr);
  EXPECT_STREQ(info.pageNames[0], "home");
  EXPECT_STREQ(info.pageNames[1], "search");

  // A longer sequence needs a larger array; a shorter one reuses it.
  Append(set->testSeq, "cart");
  set->testSeqCount = 3;
  ASSERT_EQ(GetInfo(set, &info), 1);
  EXPECT_STREQ(info.pageNames[2], "cart");
  const char** second = info.pageNames;
  CTestSet* other = CreateTestSet(0);
  Append(other->testSeq, "only");
  other->testSeqCount = 1;
  ASSERT_EQ(GetInfo(other, &info), 1);
  EXPECT_EQ(info.pageNames, second);
  EXPECT_STREQ(info.pageNames[0], "only");

  FreeTestSet(other);
  FreeTestSet(set);
}

}  // namespace
