/*
 * Holder counts change only through interlocked operations, so that threads can share a list; the
 * Release that brings the count to zero deletes it.
 */
#include "testlang/ParamList.h"

#include "platform/Atomic.h"

void ParamList::AddRef() { platform::InterlockedIncrement(&refs); }

void ParamList::Release(ParamList* list) {
  if (list == nullptr) return;
  if (platform::InterlockedDecrement(&list->refs) != 0) return;
  delete list;
}

int32_t ParamList::RefCount() const { return platform::InterlockedLoad(&refs); }
