// The script-mode results of one virtual user: a circular doubly linked list
// kept in order of appending, with a cursor that remembers where the last
// access stood so that reading position after position stays cheap.
#pragma once

#include <cstdint>

struct ResultEntry {
  const char* pageName = nullptr;  // borrowed from the user's page copy
  int32_t result = 0;              // the PageResult of the request
  int32_t start = 0;               // wall-clock seconds at the request's start
  int32_t end = 0;                 // wall-clock seconds at its end
  ResultEntry* next = nullptr;     // the entry appended after this one
  ResultEntry* prev = nullptr;     // the entry appended before this one
};

class CResultRing {
 public:
  CResultRing() = default;
  ~CResultRing();
  CResultRing(const CResultRing&) = delete;
  CResultRing& operator=(const CResultRing&) = delete;

  // Appends a copy of the record's four data fields as the newest entry,
  // which becomes the cursor; returns the new count. 0 when no memory.
  int32_t Append(const ResultEntry& record);

  // Removes and releases every entry; the ring stays usable.
  void Empty();

  // Puts the cursor before the oldest entry: the following WalkNext calls
  // return every entry in order of appending, then NULL.
  void StartWalk();
  ResultEntry* WalkNext();

  // Moves the cursor to the entry at position i (0 = oldest) the shorter
  // way round, backwards when both ways are equally long; NULL when i lies
  // outside the ring.
  ResultEntry* Seek(int32_t i);

  ResultEntry* tail = nullptr;    // newest entry; its next is the oldest
  ResultEntry* cursor = nullptr;  // the entry the last access stood on
  int32_t count = 0;
  int32_t cursorIndex = 0;        // position of cursor, 0 = oldest
};
