// ParamList: the load-time parameters of a page, shared by the page
// definition and every copy of it.
//
// Copies are made and dropped on the virtual users' threads (a sequence line
// with arguments saves and restores its page copy), so the reference count
// changes only through interlocked operations. The parameters themselves are
// written while the test is parsed and read-only afterwards.
#ifndef DULP_TESTLANG_PARAMLIST_H
#define DULP_TESTLANG_PARAMLIST_H

#include <cstdint>
#include <memory>

#include "testlang/ParamNode.h"

struct ParamList {
  int32_t refs = 1;            // pages holding the list
  std::unique_ptr<ParamNode> head;  // first parameter, NULL when none

  // A new list held once, with no parameters.
  static ParamList* Create() { return new ParamList(); }

  // One more page holds the list.
  void AddRef();

  // A page lets go of the list; the last one frees it with every parameter.
  // NULL is ignored.
  static void Release(ParamList* list);

  // The current count, read atomically (for checks and tests).
  int32_t RefCount() const;
};

#endif  // DULP_TESTLANG_PARAMLIST_H
