// The script-mode results of one virtual user: a circular doubly linked list
// kept in order of appending, with a cursor that remembers where the last
// access stood so that reading position after position stays cheap.
//
// The ring has no bound in count. Its entries are carved out of blocks that
// the ring owns, so a script that makes many requests costs one allocation
// per block, not one per request; a block holds twice as many entries as the
// one before it, up to kMaxBlockEntries. Entries never move once appended.
//
// One virtual user's thread appends during the run; the report and the
// host's result queries read after the run. Nothing is locked.
#ifndef DULP_VUSER_CRESULTRING_H
#define DULP_VUSER_CRESULTRING_H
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
  static constexpr int32_t kFirstBlockEntries = 16;
  static constexpr int32_t kMaxBlockEntries = 1024;

  CResultRing() = default;
  ~CResultRing();
  CResultRing(const CResultRing&) = delete;
  CResultRing& operator=(const CResultRing&) = delete;

  // Appends a copy of the record's four data fields as the newest entry,
  // which becomes the cursor; returns the new count. 0 when no memory (the
  // ring is then unchanged).
  int32_t Append(const ResultEntry& record);

  // Removes and releases every entry and block; the ring stays usable.
  void Empty();

  // Puts the cursor before the oldest entry: the following WalkNext calls
  // return every entry in order of appending, then NULL.
  void StartWalk();
  ResultEntry* WalkNext();

  // Moves the cursor to the entry at position i (0 = oldest) the shorter
  // way round, backwards when both ways are equally long; NULL when i lies
  // outside the ring.
  ResultEntry* Seek(int32_t i);

  // Blocks the ring holds entries in (for tests and memory figures).
  int32_t BlockCount() const;

  ResultEntry* tail = nullptr;    // newest entry; its next is the oldest
  ResultEntry* cursor = nullptr;  // the entry the last access stood on
  int32_t count = 0;
  int32_t cursorIndex = 0;        // position of cursor, 0 = oldest

 private:
  struct Block;
  // A free entry of the newest block, a new block when it is full; NULL
  // when no memory.
  ResultEntry* TakeEntry();

  Block* newestBlock_ = nullptr;  // blocks are chained newest first
};

#endif  // DULP_VUSER_CRESULTRING_H
