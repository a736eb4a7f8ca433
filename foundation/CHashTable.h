// Chained hash table keyed by NUL-terminated byte strings.
//
// One design serves every name-indexed map of the engine; the instances differ
// only in the value a node holds and in what destroying a node releases. That
// difference is the ValueRelease policy:
//   - CHashTable<T*>                  pointer values the table does not own
//                                     (option descriptors, export rules): the
//                                     node frees its key only;
//   - CHashTable<CPage>               values held by value: the value's own
//                                     destructor runs with the node;
//   - CStringHashTable                owned C strings: the node frees the value
//                                     string, then its key.
//
// Keys compare exactly, byte for byte. Each bucket keeps insertion order, the
// table grows from 8 buckets by doubling and never shrinks, and a walk goes
// through the cursor the table carries, so one walk at a time per table.
// No locking: see the owners for who may write a table when.
#ifndef DULP_FOUNDATION_CHASHTABLE_H
#define DULP_FOUNDATION_CHASHTABLE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

// The hash shared by every table: see CHashTable.cpp.
uint32_t HashName(const char* key);

// Release policy for values the table does not own, or values whose own
// destructor does the work: nothing to do.
template <typename V>
struct HashValueKept {
  static void Release(V&) noexcept {}
};

// Release policy for values that are C-library string duplicates.
struct HashValueOwnedString {
  static void Release(char*& value) noexcept {
    std::free(value);
    value = nullptr;
  }
};

template <typename V, typename ValueRelease = HashValueKept<V>>
struct HashNode {
  char* key;      // own copy (strdup); NULL when the copy failed
  V value;        // unset (value-initialised) until the caller stores one
  uint32_t hash;  // HashName(key), kept so that a rehash never hashes again
  HashNode* next;

  // The value is made before the key is copied, so a value whose constructor
  // throws leaves nothing behind.
  explicit HashNode(const char* k) : key(nullptr), value{}, hash(HashName(k)), next(nullptr) {
    key = strdup(k);
  }
  ~HashNode() {
    ValueRelease::Release(value);
    std::free(key);
    key = nullptr;
  }
  HashNode(const HashNode&) = delete;
  HashNode& operator=(const HashNode&) = delete;

  // 1 when the node has a key equal to text. A node whose key copy failed is
  // passed over by every lookup.
  int KeyEquals(const char* text) const {
    return key != nullptr && std::strcmp(key, text) == 0 ? 1 : 0;
  }
};

template <typename V, typename ValueRelease = HashValueKept<V>>
struct HashBucket {
  using Node = HashNode<V, ValueRelease>;

  Node* head;
  Node* tail;

  HashBucket() : head(nullptr), tail(nullptr) {}

  // A new node for key at the tail. The node is made before anything is
  // linked, so a failed allocation leaves the bucket as it was.
  Node* AppendNew(const char* key) { return Link(new Node(key)); }

  // An existing node appended at the tail, detached from whatever followed it.
  Node* Link(Node* node) {
    node->next = nullptr;
    if (tail != nullptr) {
      tail->next = node;
    } else {
      head = node;
    }
    tail = node;
    return node;
  }

  Node* Find(const char* key) const {
    for (Node* n = head; n != nullptr; n = n->next) {
      if (n->KeyEquals(key)) return n;
    }
    return nullptr;
  }

  // Destroys every node, head first.
  void Clear() {
    Node* n = head;
    while (n != nullptr) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    head = nullptr;
    tail = nullptr;
  }

  // destroy 0: forget the nodes (they were relinked elsewhere); 1: Clear.
  void Reset(int destroy) {
    if (destroy) {
      Clear();
    } else {
      head = nullptr;
      tail = nullptr;
    }
  }
};

template <typename V, typename ValueRelease = HashValueKept<V>>
class CHashTable {
 public:
  using Node = HashNode<V, ValueRelease>;
  using Bucket = HashBucket<V, ValueRelease>;

  // Plain fields, as the owners and tests read them. A new table is empty:
  // no bucket array until the first insertion.
  Bucket* buckets = nullptr;
  uint32_t size = 0;
  int32_t count = 0;
  int32_t cursorIndex = 0;
  Node* cursorNode = nullptr;

  CHashTable() = default;
  ~CHashTable() { FreeBuckets(); }
  CHashTable(const CHashTable&) = delete;
  CHashTable& operator=(const CHashTable&) = delete;

  // The node with key, or NULL. When the table has buckets, index receives
  // the bucket the key belongs in; with none, index is left alone.
  Node* Find(const char* key, uint32_t& index) const {
    if (size == 0) return nullptr;
    index = HashName(key) % size;
    return buckets[index].Find(key);
  }
  Node* Find(const char* key) const {
    uint32_t index = 0;
    return Find(key, index);
  }

  // The address of key's value; a node with an unset value is added when the
  // key is absent. count rises only once the node is linked, so a failed
  // allocation never leaves the count promising a node that is not there.
  V* FindOrAdd(const char* key) {
    uint32_t index = 0;
    if (Node* found = Find(key, index)) return &found->value;
    if (GrowFor(count + 1)) index = HashName(key) % size;
    Node* node = buckets[index].AppendNew(key);
    count += 1;
    return &node->value;
  }

  // Grows the table when it is full (count has reached size): 1 when it grew.
  int Rehash() { return GrowFor(count); }

  // Unlinks and destroys key's node, if any.
  void Remove(const char* key) {
    if (count == 0 || size == 0) return;
    Bucket& b = buckets[HashName(key) % size];
    Node* prev = nullptr;
    Node* n = b.head;
    while (n != nullptr && !n->KeyEquals(key)) {
      prev = n;
      n = n->next;
    }
    if (n == nullptr) return;
    if (prev != nullptr) {
      prev->next = n->next;
    } else {
      b.head = n->next;
    }
    if (b.tail == n) b.tail = prev;
    if (cursorNode == n) AdvanceCursorPast(n);
    delete n;
    count -= 1;
  }

  // Visit every node once: buckets in index order, each in insertion order.
  // The cursor has already passed the node WalkNext returns, so the caller may
  // destroy what that node holds before the next step.
  void StartWalk() {
    cursorIndex = 0;
    cursorNode = nullptr;
  }
  Node* WalkNext() {
    if (static_cast<uint32_t>(cursorIndex) >= size) return nullptr;
    if (cursorNode == nullptr) {
      while (static_cast<uint32_t>(cursorIndex) < size &&
             buckets[cursorIndex].head == nullptr) {
        cursorIndex += 1;
      }
      if (static_cast<uint32_t>(cursorIndex) >= size) return nullptr;
      cursorNode = buckets[cursorIndex].head;
    }
    Node* n = cursorNode;
    AdvanceCursorPast(n);
    return n;
  }

  // Destroys every node and frees the bucket array. The table is left empty
  // (no array, size and count 0), so it may be filled again and a second call,
  // such as the destructor's after an owner's own, does nothing.
  void FreeBuckets() {
    if (buckets != nullptr) {
      for (uint32_t i = 0; i < size; ++i) buckets[i].Clear();
      delete[] buckets;
    }
    buckets = nullptr;
    size = 0;
    count = 0;
  }

 private:
  // Grows (8 buckets, then doubling) when `wanted` nodes would not leave the
  // table with more buckets than nodes. Nodes keep their stored hash and,
  // because the new size is a multiple of the old, their relative order.
  int GrowFor(int32_t wanted) {
    if (static_cast<int64_t>(wanted) < static_cast<int64_t>(size)) return 0;
    uint32_t newSize = size == 0 ? 8u : size * 2u;
    Bucket* grown = new Bucket[newSize];
    for (uint32_t i = 0; i < size; ++i) {
      Node* n = buckets[i].head;
      while (n != nullptr) {
        Node* next = n->next;
        grown[n->hash % newSize].Link(n);
        n = next;
      }
      buckets[i].Reset(0);
    }
    delete[] buckets;
    buckets = grown;
    size = newSize;
    return 1;
  }

  void AdvanceCursorPast(Node* n) {
    cursorNode = n->next;
    if (cursorNode == nullptr) cursorIndex += 1;
  }
};

// The owned-string instance: variables, global variables, page overrides.
using CStringHashTable = CHashTable<char*, HashValueOwnedString>;

#endif  // DULP_FOUNDATION_CHASHTABLE_H
