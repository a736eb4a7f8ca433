// ThreadStackBlock: the stacks of many threads in one mapping.
//
// Reserve maps `count` slots at once, each a stack of at least the size
// asked for above a guard page that stops an overflow with a fault instead
// of letting it run into the next stack. The mapping only reserves address
// space: a stack costs memory for the pages its thread touches. A thread is
// started on a slot with StartThreadOnStack; nothing is mapped for it when it
// starts, and nothing is unmapped or given back when it ends. Release (or
// the destructor) returns the whole block in one call.
//
// This is what makes starting and ending thousands of threads cheap: a stack
// of its own costs a thread a map and a protect call when it starts, and an
// advice and an unmap call when it ends, each of which makes the kernel
// flush the address translations of every processor that runs the process.
//
// Thread rules: one thread reserves, starts on and releases the block. Every
// thread started on a slot must have been closed with CloseHandle (which
// waits for it to end) before Release.
#ifndef DULP_PLATFORM_THREADSTACKBLOCK_H
#define DULP_PLATFORM_THREADSTACKBLOCK_H

#include <cstddef>

namespace platform {

class ThreadStackBlock {
 public:
  ThreadStackBlock() = default;
  ~ThreadStackBlock();
  ThreadStackBlock(const ThreadStackBlock&) = delete;
  ThreadStackBlock& operator=(const ThreadStackBlock&) = delete;

  // Maps count slots, each of stackSize bytes (at least the system's
  // minimum) for the thread's code plus the C library's thread-local storage
  // (see ThreadStackBytes), releasing any earlier block first. False when the address space cannot be had or count is 0;
  // the block is then empty and threads need stacks of their own.
  bool Reserve(size_t count, size_t stackSize);
  // Unmaps the block; empty afterwards. Harmless on an empty block.
  void Release();

  size_t Count() const { return count_; }
  // Usable bytes of every slot.
  size_t SlotSize() const { return slotSize_; }
  // The lowest address of slot i's stack (above its guard page), for
  // StartThreadOnStack with SlotSize(); nullptr for i >= Count().
  void* Slot(size_t i) const;

 private:
  char* base_ = nullptr;  // the mapping, guard page of slot 0 first
  size_t mappedBytes_ = 0;
  size_t count_ = 0;
  size_t slotSize_ = 0;
  size_t guardSize_ = 0;
};

}  // namespace platform

#endif  // DULP_PLATFORM_THREADSTACKBLOCK_H
