/*
 * Records names under a mutex; a null name counts as the empty name.
 */
#include "engine/NoticedNames.h"

bool NoticedNames::First(const char* name) {
  std::lock_guard<std::mutex> guard(lock_);
  return names_.insert(name != nullptr ? name : "").second;
}

void NoticedNames::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  names_.clear();
}
