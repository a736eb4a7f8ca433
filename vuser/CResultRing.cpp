#include "vuser/CResultRing.h"

#include <new>

CResultRing::~CResultRing() { Empty(); }

int32_t CResultRing::Append(const ResultEntry& record) {
  ResultEntry* entry = new (std::nothrow) ResultEntry;
  if (entry == nullptr) return 0;
  entry->pageName = record.pageName;
  entry->result = record.result;
  entry->start = record.start;
  entry->end = record.end;
  if (tail == nullptr) {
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
  cursorIndex = count;
  count += 1;
  return count;
}

void CResultRing::Empty() {
  if (tail != nullptr) {
    ResultEntry* entry = tail->next;
    tail->next = nullptr;  // break the circle so the loop below ends
    while (entry != nullptr) {
      ResultEntry* following = entry->next;
      delete entry;
      entry = following;
    }
  }
  tail = nullptr;
  cursor = nullptr;
  count = 0;
  cursorIndex = 0;
}

void CResultRing::StartWalk() {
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
