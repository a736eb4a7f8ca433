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

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer refuses to start a thread on memory of the caller's that is
// smaller than its own need (about 900 KiB).
constexpr size_t kSanitizerMinimumStack = 1024 * 1024;
#else
constexpr size_t kSanitizerMinimumStack = 0;
#endif

size_t MinimumStack() {
  const long system = sysconf(_SC_THREAD_STACK_MIN);
  const size_t minimum = system > 0 ? static_cast<size_t>(system) : 16384;
  return minimum > kSanitizerMinimumStack ? minimum : kSanitizerMinimumStack;
}

}  // namespace

ThreadStackBlock::~ThreadStackBlock() { Release(); }

bool ThreadStackBlock::Reserve(size_t count, size_t stackSize) {
  Release();
  if (count == 0) return false;
  const size_t page = PageSize();
  // Each slot holds the stack the thread's code gets and the C library's
  // thread-local storage above it.
  size_t size = ThreadStackBytes(stackSize);
  if (size < MinimumStack()) size = MinimumStack();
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
