/*
 * Keeps a per-thread stack of origins: each constructor pushes itself onto the thread's chain,
 * each destructor restores the outer one, and a message's count runs outward through the chain.
 */
#include "engine/MessageOrigin.h"

namespace {

thread_local MessageOrigin* t_current = nullptr;

}  // namespace

MessageOrigin::MessageOrigin(const char* file)
    : file_(file != nullptr ? file : ""), outer_(t_current) {
  t_current = this;
}

MessageOrigin::~MessageOrigin() { t_current = outer_; }

MessageOrigin* MessageOrigin::Current() { return t_current; }

std::string MessageOrigin::Prefix() const {
  return file_.empty() ? std::string() : file_ + ":" + std::to_string(line_) + ": ";
}

void MessageOrigin::CountMessage() {
  // Counting each outer origin too lets an enclosing parse see, in Sent(), the messages its
  // included files sent.
  for (MessageOrigin* o = this; o != nullptr; o = o->outer_) ++o->sent_;
}
