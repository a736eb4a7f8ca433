/*
 * Checks CHashTable, a chained table keyed by strings. Each bucket is a HashBucket list with head
 * and tail, chosen by HashName(key) % size. The table has no buckets until its first insertion,
 * then takes eight and doubles so that count stays below size, relinking each bucket's nodes in
 * insertion order. FindOrAdd returns the value slot for a key, adding a node only when the key is
 * absent. Remove unlinks and destroys one node, and StartWalk with WalkNext visits every node
 * bucket by bucket. Values held by value are built and destroyed with their nodes, and
 * CStringHashTable releases the strings it holds.
 */
#include "foundation/CHashTable.h"

#include <gtest/gtest.h>

#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

using IntTable = CHashTable<int*>;

TEST(HashNameTest, KnownValues) {
  // Fixed hash values make any change to HashName show. Keys differing only in case, such as
  // "clients" and "Clients", hash apart.
  struct Case {
    const char* key;
    uint32_t hash;
  } cases[] = {
      {"", 12451},          {"a", 84328},          {"abc", 6165853},
      {"clients", 3995356}, {"requests", 6427774}, {"Clients", 1763593},
      {"\xE9", 185104},  // bytes above 127 hash as unsigned values
  };
  for (const Case& c : cases) EXPECT_EQ(HashName(c.key), c.hash) << '"' << c.key << '"';
}

// n distinct keys that all fall into one bucket of a table of `size` buckets.
std::vector<std::string> KeysInOneBucket(uint32_t size, uint32_t bucket, size_t n) {
  // Tries "key0", "key1" and onward up to 100000 names. It can return fewer than n keys, so
  // callers assert the size.
  std::vector<std::string> keys;
  for (int i = 0; keys.size() < n && i < 100000; ++i) {
    std::string k = "key" + std::to_string(i);
    if (HashName(k.c_str()) % size == bucket) keys.push_back(k);
  }
  return keys;
}

TEST(CHashTableTest, GrowsFromEightByDoublingAndKeepsCountBelowSize) {
  IntTable t;
  EXPECT_EQ(t.buckets, nullptr);
  for (int i = 1; i <= 40; ++i) {
    std::string k = "k" + std::to_string(i);
    t.FindOrAdd(k.c_str());
    // Growth happens when count would reach size: the 8th insertion takes 8 buckets to 16, the
    // 16th to 32 and the 32nd to 64.
    uint32_t want = i < 8 ? 8 : i < 16 ? 16 : i < 32 ? 32 : 64;
    EXPECT_EQ(t.size, want) << "after insertion " << i;
    EXPECT_EQ(t.count, i);
    EXPECT_LT(static_cast<uint32_t>(t.count), t.size);
  }
  // Every key is still found after the rehashes.
  for (int i = 1; i <= 40; ++i) {
    std::string k = "k" + std::to_string(i);
    EXPECT_NE(t.Find(k.c_str()), nullptr) << k;
  }
}

TEST(CHashTableTest, LookupsAreExactAndEmptyKeyIsValid) {
  IntTable t;
  uint32_t index = 77;
  // On a table with no buckets, Find returns null without writing index.
  EXPECT_EQ(t.Find("x", index), nullptr);
  EXPECT_EQ(index, 77u) << "an empty table leaves index alone";

  int one = 1, two = 2, three = 3;
  *t.FindOrAdd("Name") = &one;
  *t.FindOrAdd("name") = &two;
  *t.FindOrAdd("") = &three;
  // Keys are compared exactly, so "Name" and "name" are separate entries, and the empty string is
  // a valid key.
  EXPECT_EQ(t.count, 3);
  EXPECT_EQ(*t.Find("Name")->value, 1);
  EXPECT_EQ(*t.Find("name")->value, 2);
  EXPECT_EQ(t.Find("NAME"), nullptr);
  EXPECT_EQ(t.Find("", index)->value, &three);
  // With three entries the table has 8 buckets, so the index is 12451 % 8 = 3.
  EXPECT_EQ(index, 12451u % t.size);

  // Present key: same value slot, nothing added.
  int** slot = t.FindOrAdd("name");
  EXPECT_EQ(*slot, &two);
  EXPECT_EQ(t.count, 3);
}

TEST(CHashTableTest, BucketsKeepInsertionOrderAcrossGrowth) {
  IntTable t;
  std::map<std::string, int> order;
  // 200 keys leave 256 buckets, since 200 is at least 128. Each node must sit in bucket hash %
  // size, after every key added before it, with the bucket's tail on its last node.
  for (int i = 0; i < 200; ++i) {
    std::string k = "page" + std::to_string(i);
    order[k] = i;
    t.FindOrAdd(k.c_str());
  }
  ASSERT_EQ(t.size, 256u);
  for (uint32_t b = 0; b < t.size; ++b) {
    int last = -1;
    for (IntTable::Node* n = t.buckets[b].head; n != nullptr; n = n->next) {
      EXPECT_EQ(n->hash % t.size, b);
      EXPECT_GT(order[n->key], last) << "bucket " << b;
      last = order[n->key];
      if (n->next == nullptr) {
        EXPECT_EQ(t.buckets[b].tail, n);
      }
    }
  }
}

TEST(CHashTableTest, RemoveUnlinksHeadMiddleTailAndOnlyNode) {
  // Table of 8 buckets; four keys in bucket 3, one alone in bucket 5.
  std::vector<std::string> same = KeysInOneBucket(8, 3, 4);
  std::vector<std::string> alone = KeysInOneBucket(8, 5, 1);
  ASSERT_EQ(same.size(), 4u);
  ASSERT_EQ(alone.size(), 1u);
  CStringHashTable t;
  // The values are heap strings that the table releases with their nodes.
  for (const std::string& k : same) *t.FindOrAdd(k.c_str()) = strdup(k.c_str());
  *t.FindOrAdd(alone[0].c_str()) = strdup("v");
  ASSERT_EQ(t.size, 8u);

  t.Remove(alone[0].c_str());
  // Removing a bucket's only node clears both head and tail.
  EXPECT_EQ(t.buckets[5].head, nullptr);
  EXPECT_EQ(t.buckets[5].tail, nullptr);

  t.Remove(same[1].c_str());  // middle
  // After the middle node goes, the head links straight to the third key.
  EXPECT_EQ(t.buckets[3].head->next, t.Find(same[2].c_str()));
  t.Remove(same[3].c_str());  // tail: its predecessor becomes the tail
  EXPECT_STREQ(t.buckets[3].tail->key, same[2].c_str());
  t.Remove(same[0].c_str());  // head
  // With one node left, it is both head and tail.
  EXPECT_EQ(t.buckets[3].head, t.buckets[3].tail);
  EXPECT_STREQ(t.buckets[3].head->key, same[2].c_str());
  EXPECT_EQ(t.count, 1);

  // A later insertion into the bucket lands after the tail and is found.
  *t.FindOrAdd(same[3].c_str()) = strdup("again");
  // The new node is found and becomes the tail, and the count rises to 2.
  EXPECT_STREQ(t.Find(same[3].c_str())->value, "again");
  EXPECT_STREQ(t.buckets[3].tail->key, same[3].c_str());
  EXPECT_EQ(t.count, 2);
}

TEST(CHashTableTest, RemoveOfAbsentKeyOrOnEmptyTableChangesNothing) {
  CStringHashTable t;
  // Removing from a table with no buckets allocates none; size stays 0.
  t.Remove("x");
  EXPECT_EQ(t.size, 0u);
  *t.FindOrAdd("a") = strdup("1");
  // An absent key, including one differing only in case, changes nothing.
  t.Remove("b");
  t.Remove("A");
  EXPECT_EQ(t.count, 1);
  EXPECT_STREQ(t.Find("a")->value, "1");
}

TEST(CHashTableTest, WalkVisitsEveryNodeOnceInBucketOrder) {
  IntTable empty;
  // A walk over an empty table ends at once.
  empty.StartWalk();
  EXPECT_EQ(empty.WalkNext(), nullptr);

  // Entries only in the last bucket of 8.
  IntTable last;
  // All three keys are in the last of 8 buckets, so the walk must scan to the end and return them
  // in insertion order.
  std::vector<std::string> keys = KeysInOneBucket(8, 7, 3);
  for (const std::string& k : keys) last.FindOrAdd(k.c_str());
  ASSERT_EQ(last.size, 8u);
  last.StartWalk();
  for (const std::string& k : keys) {
    IntTable::Node* n = last.WalkNext();
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->key, k.c_str());
  }
  // Once a walk is finished, WalkNext keeps returning null.
  EXPECT_EQ(last.WalkNext(), nullptr);
  EXPECT_EQ(last.WalkNext(), nullptr);

  IntTable many;
  for (int i = 0; i < 50; ++i) many.FindOrAdd(("w" + std::to_string(i)).c_str());
  std::map<std::string, int> seen;
  uint32_t lastBucket = 0;
  many.StartWalk();
  for (IntTable::Node* n; (n = many.WalkNext()) != nullptr;) {
    // Bucket indices never decrease along the walk, and every one of the 50 keys is seen exactly
    // once.
    EXPECT_GE(n->hash % many.size, lastBucket);
    lastBucket = n->hash % many.size;
    seen[n->key] += 1;
  }
  EXPECT_EQ(seen.size(), 50u);
  for (const auto& [k, times] : seen) EXPECT_EQ(times, 1) << k;
}

TEST(CHashTableTest, WalkLetsCallerReleaseWhatTheReturnedNodeHolds) {
  // The way an owner deletes the descriptors it stored before clearing.
  IntTable t;
  for (int i = 0; i < 20; ++i) *t.FindOrAdd(("d" + std::to_string(i)).c_str()) = new int(i);
  int visited = 0;
  t.StartWalk();
  for (IntTable::Node* n; (n = t.WalkNext()) != nullptr; ++visited) {
    // The table holds plain pointers, so destroying its nodes would not delete the ints; the walk
    // deletes them first.
    delete n->value;
    n->value = nullptr;
  }
  EXPECT_EQ(visited, 20);
  // FreeBuckets leaves no buckets and a count of 0.
  t.FreeBuckets();
  EXPECT_EQ(t.buckets, nullptr);
  EXPECT_EQ(t.count, 0);
  // The table is usable again; its destructor frees the new array.
  t.FindOrAdd("again");
  EXPECT_EQ(t.count, 1);
}

// Counts how often values held by value are made and destroyed.
struct Tracked {
  // The number of Tracked objects constructed and not yet destroyed.
  static inline int live = 0;
  // When set, the next default construction throws bad_alloc once, standing in for a value that
  // cannot be built.
  static inline bool failNext = false;
  int payload = 0;
  Tracked() {
    if (failNext) {
      failNext = false;
      throw std::bad_alloc();
    }
    ++live;
  }
  ~Tracked() { --live; }
  // With copying deleted, the table has to build each value in place.
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
};

TEST(CHashTableTest, ValuesHeldByValueAreMadeWithTheNodeAndDestroyedWithIt) {
  Tracked::live = 0;
  {
    CHashTable<Tracked> t;
    for (int i = 0; i < 10; ++i) t.FindOrAdd(("p" + std::to_string(i)).c_str())->payload = i;
    EXPECT_EQ(Tracked::live, 10);
    // A key already present builds no new value.
    t.FindOrAdd("p3");
    EXPECT_EQ(Tracked::live, 10);
    EXPECT_EQ(t.Find("p7")->value.payload, 7);
    // Remove destroys the value with its node; the table's destructor destroys the other nine.
    t.Remove("p7");
    EXPECT_EQ(Tracked::live, 9);
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(CHashTableTest, FailedNodeLeavesCountAndTableConsistent) {
  Tracked::live = 0;
  CHashTable<Tracked> t;
  for (int i = 0; i < 7; ++i) t.FindOrAdd(("p" + std::to_string(i)).c_str());
  // The failing insertion is the one that would bring count to 8, where the table doubles.
  Tracked::failNext = true;
  EXPECT_THROW(t.FindOrAdd("fails"), std::bad_alloc);
  EXPECT_EQ(t.count, 7);
  EXPECT_EQ(t.Find("fails"), nullptr);
  int walked = 0;
  t.StartWalk();
  while (t.WalkNext() != nullptr) ++walked;
  EXPECT_EQ(walked, 7);
  // Afterwards an insertion works and count stays below size.
  t.FindOrAdd("fine");
  EXPECT_EQ(t.count, 8);
  EXPECT_LT(static_cast<uint32_t>(t.count), t.size);
}

TEST(CHashTableTest, OwnedStringsAreReleasedWithTheirNodes) {
  // Run under ASan: a missing or double release of a value shows there.
  CStringHashTable t;
  for (int i = 0; i < 30; ++i) {
    std::string k = "var" + std::to_string(i);
    *t.FindOrAdd(k.c_str()) = strdup(("value of " + k).c_str());
  }
  EXPECT_STREQ(t.Find("var12")->value, "value of var12");
  // Remove releases the removed node's string; the destructor releases the other 29.
  t.Remove("var12");
  EXPECT_EQ(t.Find("var12"), nullptr);
  EXPECT_EQ(t.count, 29);
}

TEST(HashBucketTest, RelinkResetAndNodesWithoutKey) {
  using Bucket = HashBucket<int*>;
  Bucket from;
  // AppendNew adds a node at the tail with its own copy of the key.
  Bucket::Node* a = from.AppendNew("a");
  Bucket::Node* b = from.AppendNew("b");
  EXPECT_EQ(from.Find("b"), b);
  EXPECT_EQ(from.Find("c"), nullptr);

  // Relinking as a rehash does: each node detached from its successor.
  Bucket to;
  // Link appends an existing node and clears its next, so a's old link to b is not carried into
  // the new list.
  to.Link(a);
  EXPECT_EQ(a->next, nullptr);
  to.Link(b);
  from.Reset(0);  // forgets, destroys nothing
  EXPECT_EQ(from.head, nullptr);
  EXPECT_EQ(from.tail, nullptr);
  EXPECT_EQ(to.head, a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(to.tail, b);

  // A node whose key copy failed is never found.
  Bucket::Node* keyless = to.AppendNew("c");
  // The key is released with std::free and set to null, as after a failed key copy. KeyEquals then
  // gives 0, so Find skips the node.
  std::free(keyless->key);
  keyless->key = nullptr;
  EXPECT_EQ(keyless->KeyEquals("c"), 0);
  EXPECT_EQ(to.Find("c"), nullptr);
  // Reset(1) empties the list that now holds a, b and the keyless node.
  to.Reset(1);
  EXPECT_EQ(to.head, nullptr);
  EXPECT_EQ(to.tail, nullptr);
}

}  // namespace
