// CHostCache: the IPv4 address of every host name resolved so far, so that a
// name is looked up on the network only once per process.
#ifndef DULP_NET_CHOSTCACHE_H
#define DULP_NET_CHOSTCACHE_H

#include <cstdint>
#include <map>
#include <string>

#include "platform/Threads.h"

class CHostCache {
 public:
  // A name lookup: the first IPv4 address in network byte order, or 0.
  typedef uint32_t (*LookupFn)(const char *name);

  // lookup defaults to the platform's getaddrinfo-based resolution.
  explicit CHostCache(LookupFn lookup = nullptr);
  virtual ~CHostCache();
  CHostCache(const CHostCache &) = delete;
  CHostCache &operator=(const CHostCache &) = delete;

  // Stores host's IPv4 address (network byte order) in *address and returns
  // true, or returns false. Names compare exactly (case matters); only
  // successful resolutions are kept, and they never expire. Virtual so that
  // a test can watch which resolutions reach the cache.
  virtual bool Resolve(const char *host, uint32_t *address);

  int Count();

 private:
  std::map<std::string, uint32_t> entries;
  platform::CriticalSection lock;
  LookupFn lookup;
};

// The process-wide cache.
CHostCache &TheHostCache();

#endif  // DULP_NET_CHOSTCACHE_H
