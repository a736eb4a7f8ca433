/*
 * Keeps the budget's count equal to what the heap's live blocks hold, each counted with its
 * kHeader-byte header. Alloc and the growth path of Realloc take from the budget before calling
 * malloc or realloc and give back when these fail, so a refusal leaves no charge behind. Refused
 * and Granted keep the largest unmet request for OutOfMemory.
 */
#include "scriptengines/jscript/JsHeapMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace jscript {

namespace {

// The header before each block: its size, padded so that the block keeps
// malloc's alignment.
constexpr size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(size_t));

char* BaseOf(void* block) { return static_cast<char*>(block) - kHeader; }

size_t SizeOf(void* block) {
  size_t size;
  std::memcpy(&size, BaseOf(block), sizeof size);
  return size;
}

void* BlockOf(void* base, size_t size) {
  std::memcpy(base, &size, sizeof size);
  return static_cast<char*>(base) + kHeader;
}

}  // namespace

void JsHeapMemory::UseBudget(platform::ScriptMemoryBudget* budget) {
  budget_ = budget != nullptr ? budget : &own_;
}

void* JsHeapMemory::Alloc(size_t size) {
  // The size check comes first, so size + kHeader cannot wrap.
  if (size > SIZE_MAX - kHeader || !budget_->Take(size + kHeader)) {
    Refused(size);
    return nullptr;
  }
  void* base = std::malloc(size + kHeader);
  if (base == nullptr) {
    budget_->Give(size + kHeader);
    Refused(size);
    return nullptr;
  }
  Granted(size);
  return BlockOf(base, size);
}

void* JsHeapMemory::Realloc(void* block, size_t size) {
  if (block == nullptr) return Alloc(size);
  if (size == 0) {  // Duktape's realloc to 0 frees, and nullptr is its answer
    Free(block);
    return nullptr;
  }
  size_t old = SizeOf(block);
  // Growth takes only the difference: 100 bytes grown to 160 take 60. A shrink gives back only
  // after realloc succeeds, as a failed realloc keeps the old block.
  if (size > old && (size > SIZE_MAX - kHeader || !budget_->Take(size - old))) {
    Refused(size);
    return nullptr;
  }
  void* base = std::realloc(BaseOf(block), size + kHeader);
  if (base == nullptr) {
    if (size > old) budget_->Give(size - old);
    Refused(size);
    return nullptr;
  }
  if (size < old) budget_->Give(old - size);
  Granted(size);
  return BlockOf(base, size);
}

void JsHeapMemory::Free(void* block) {
  if (block == nullptr) return;
  budget_->Give(SizeOf(block) + kHeader);
  std::free(BaseOf(block));
}

void JsHeapMemory::OpenReserve() {
  if (reserveOpen_) return;
  reserveOpen_ = true;
  budget_->SetLimit(budget_->Limit() + kReserve);
}

void JsHeapMemory::Refused(size_t size) {
  // A refused zero-byte request counts as 1, so that unmet_ still marks it.
  if (size == 0) size = 1;
  if (size > unmet_) unmet_ = size;
}

void JsHeapMemory::Granted(size_t size) {
  // E.g. after 4096 bytes were refused, a grant of 8192 clears it; a grant of 100 does not.
  if (unmet_ != 0 && size >= unmet_) unmet_ = 0;
}

}  // namespace jscript
