// CHostMemo: a virtual user's own memory of the last few host names it has
// resolved, in front of the process-wide CHostCache. A request to a host the
// user has met before is resolved without the shared cache's lock and
// without allocating.
//
// The shared cache keeps every name it resolved and never changes an entry's
// address, so a memo entry can never disagree with it; only successful
// resolutions are kept here too, and a failed name is asked again each time.
// A memo belongs to one thread; it is not locked.
#ifndef DULP_NET_CHOSTMEMO_H
#define DULP_NET_CHOSTMEMO_H

#include <cstdint>
#include <string>

class CHostCache;

class CHostMemo {
 public:
  // Names beyond this many replace the oldest entry.
  static constexpr int32_t kEntries = 4;

  // cache: where names the memo does not hold are resolved; NULL stands for
  // the process-wide cache (TheHostCache), taken at the first resolution.
  explicit CHostMemo(CHostCache *cache = nullptr) : cache_(cache) {}
  CHostMemo(const CHostMemo &) = delete;
  CHostMemo &operator=(const CHostMemo &) = delete;

  // As CHostCache::Resolve: host's IPv4 address (network byte order) in
  // *address and true, or false. Names compare exactly.
  bool Resolve(const char *host, uint32_t *address);

 private:
  struct Entry {
    std::string name;
    uint32_t address = 0;
  };

  CHostCache *cache_;
  Entry entries_[kEntries];
  int32_t used_ = 0;  // entries filled
  int32_t next_ = 0;  // the entry the next new name replaces
};

#endif  // DULP_NET_CHOSTMEMO_H
