/*
 * Stores script results in a circular doubly linked list whose entries are carved from blocks
 * chained newest first. TakeEntry hands out the next slot of the newest block, adding a block when
 * it is full; Append links that slot in after tail. StartWalk, WalkNext and Seek move the shared
 * cursor and cursorIndex, which Append also sets to the newest entry.
 */
#include "vuser/CResultRing.h"

#include <cstddef>
#include <new>

struct CResultRing::Block {
  Block* older = nullptr;
  int32_t capacity = 0;
  int32_t used = 0;
  ResultEntry* entries = nullptr;
};

CResultRing::~CResultRing() { Empty(); }

ResultEntry* CResultRing::TakeEntry() {
  Block* block = newestBlock_;
  if (block == nullptr || block->used == block->capacity) {
    int32_t capacity = kFirstBlockEntries;
    if (block != nullptr) {
      // Capacities run 16, 32, 64, 128, 256, 512, then 1024 for every later block: 512 is already
      // half of kMaxBlockEntries.
      capacity = block->capacity >= kMaxBlockEntries / 2 ? kMaxBlockEntries : block->capacity * 2;
    }
    Block* fresh = new (std::nothrow) Block;
    if (fresh == nullptr) return nullptr;
    fresh->entries = new (std::nothrow) ResultEntry[static_cast<size_t>(capacity)];
    // The half-made block is freed and nothing else changed, so Append can return 0 with the ring
    // as it was.
    if (fresh->entries == nullptr) {
      delete fresh;
      return nullptr;
    }
    fresh->capacity = capacity;
    fresh->older = block;
    newestBlock_ = fresh;
    block = fresh;
  }
  return &block->entries[block->used++];
}

int32_t CResultRing::Append(const ResultEntry& record) {
  ResultEntry* entry = TakeEntry();
  if (entry == nullptr) return 0;
  entry->pageName = record.pageName;
  entry->result = record.result;
  entry->start = record.start;
  entry->end = record.end;
  if (tail == nullptr) {
    // A lone entry is both its own next and its own prev, which the splice below relies on.
    entry->next = entry;
    entry->prev = entry;
  } else {
    ResultEntry* oldest = tail->next;
    entry->prev = tail;
    entry->next = oldest;
    oldest->prev = entry;
    tail->next = entry;
  }
  tail = entry;
  cursor = entry;
  // The new entry's index is the old count, that is count - 1 after the increment.
  cursorIndex = count;
  count += 1;
  return count;
}

void CResultRing::Empty() {
  // The entries live inside the blocks, so freeing the blocks frees every entry without unlinking
  // any.
  while (newestBlock_ != nullptr) {
    Block* older = newestBlock_->older;
    delete[] newestBlock_->entries;
    delete newestBlock_;
    newestBlock_ = older;
  }
  tail = nullptr;
  cursor = nullptr;
  count = 0;
  cursorIndex = 0;
}

int32_t CResultRing::BlockCount() const {
  int32_t blocks = 0;
  for (const Block* b = newestBlock_; b != nullptr; b = b->older) ++blocks;
  return blocks;
}

void CResultRing::StartWalk() {
  // Index -1 with the cursor on tail makes the first WalkNext step to tail->next, the oldest
  // entry, at index 0.
  cursorIndex = -1;
  cursor = tail;
}

ResultEntry* CResultRing::WalkNext() {
  // An empty ring, or a walk that already stood on the newest entry, ends.
  if (tail == nullptr || cursorIndex >= count - 1) return nullptr;
  cursor = cursor->next;
  cursorIndex += 1;
  return cursor;
}

ResultEntry* CResultRing::Seek(int32_t i) {
  if (tail == nullptr || i < 0 || i >= count) return nullptr;
  // A cursor left at -1 by StartWalk, or otherwise out of range, restarts from tail.
  if (cursor == nullptr || cursorIndex < 0 || cursorIndex >= count) {
    cursor = tail;
    cursorIndex = count - 1;
  }
  // Steps forward (index up, wrapping) and backward (index down, wrapping).
  int32_t forward = i >= cursorIndex ? i - cursorIndex : count - cursorIndex + i;
  int32_t backward = count - forward;
  if (forward == 0) return cursor;
  if (forward < backward) {
    for (int32_t step = 0; step < forward; ++step) cursor = cursor->next;
  } else {
    for (int32_t step = 0; step < backward; ++step) cursor = cursor->prev;
  }
  cursorIndex = i;
  return cursor;
}
