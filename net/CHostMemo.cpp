/*
 * Searches its few entries linearly and, on a miss, asks the cache and writes a success into the
 * ring slot next_.
 */
#include "net/CHostMemo.h"

#include <cstring>

#include "net/CHostCache.h"

bool CHostMemo::Resolve(const char *host, uint32_t *address) {
  if (host == nullptr) return false;
  for (int32_t i = 0; i < used_; ++i) {
    if (std::strcmp(entries_[i].name.c_str(), host) == 0) {
      *address = entries_[i].address;
      return true;
    }
  }
  if (cache_ == nullptr) cache_ = &TheHostCache();
  if (!cache_->Resolve(host, address)) return false;
  Entry &entry = entries_[next_];
  entry.name.assign(host);
  entry.address = *address;
  // With kEntries 4, the fifth new name wraps next_ back to 0 and replaces that slot; used_ stays
  // at 4.
  next_ = (next_ + 1) % kEntries;
  if (used_ < kEntries) ++used_;
  return true;
}
