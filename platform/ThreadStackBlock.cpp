#include "platform/ThreadStackBlock.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/Threads.h"

namespace platform {

namespace {

size_t PageSize() {
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<size_t>(page) : 4096;
}

size_t MinimumStack() {
  const long system = sysconf(_SC_THREAD_STACK_MIN);
  return system > 0 ? static_cast<size_t>(system) : 16384;
}

}  // namespace

ThreadStackBlock::~ThreadStackBlock() { Release(); }

bool ThreadStackBlock::Reserve(size_t count, size_t stackSize) {
  Release();
  if (count == 0) return false;
  const size_t page = PageSize();
  // Each slot holds the stack the thread's code gets, at least the system's
  // minimum, and the C library's thread-local storage above it. That is all a
  // thread needs, ThreadSanitizer's too: the sanitizer warns about a slot
  // below its own estimate (its storage and 128 KiB, about 900 KiB) and
  // starts the thread all the same.
  size_t size = ThreadStackBytes(stackSize > MinimumStack() ? stackSize : MinimumStack());
  if (size > SIZE_MAX - page) return false;
  size = (size + page - 1) / page * page;
  const size_t stride = size + page;
  if (count > SIZE_MAX / stride) return false;
  // Address space only: no swap is set aside, and the pages are made when a
  // thread first touches them.
  void* mapped = mmap(nullptr, count * stride, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapped == MAP_FAILED) return false;
  base_ = static_cast<char*>(mapped);
  mappedBytes_ = count * stride;
  count_ = count;
  slotSize_ = size;
  guardSize_ = page;
  for (size_t i = 0; i < count; ++i) {
    // Stacks grow down: the guard page lies below each slot's stack.
    if (mprotect(base_ + i * stride, page, PROT_NONE) != 0) {
      Release();
      return false;
    }
  }
  return true;
}

void ThreadStackBlock::Release() {
  if (base_ != nullptr) munmap(base_, mappedBytes_);
  base_ = nullptr;
  mappedBytes_ = 0;
  count_ = 0;
  slotSize_ = 0;
  guardSize_ = 0;
}

void* ThreadStackBlock::Slot(size_t i) const {
  if (i >= count_) return nullptr;
  return base_ + i * (slotSize_ + guardSize_) + guardSize_;
}

}  // namespace platform
