/*
 * Resolves a host name from the map first, then as a numeric address, then through the lookup
 * function, and keeps only results that are neither 0 nor kInaddrNone.
 */
#include "net/CHostCache.h"

#include "platform/Sockets.h"

CHostCache::CHostCache(LookupFn lookupFn)
    : lookup(lookupFn != nullptr ? lookupFn : platform::ResolveHostName) {}

CHostCache::~CHostCache() = default;

bool CHostCache::Resolve(const char *host, uint32_t *address) {
  if (host == nullptr) return false;
  {
    platform::CriticalSectionLock hold(lock);
    auto it = entries.find(host);
    if (it != entries.end()) {
      *address = it->second;
      return true;
    }
  }
  // The lookup runs outside the lock: a slow name server must not stall the
  // other virtual users.
  uint32_t found = platform::InetAddr(host);
  // A name that does not parse as an address yields kInaddrNone or 0, and only then goes to the
  // lookup.
  if (found == platform::kInaddrNone || found == 0) found = lookup(host);
  *address = found;
  if (found == platform::kInaddrNone || found == 0) return false;
  // Two threads that miss the same name both run the lookup, and each stores its own result.
  platform::CriticalSectionLock hold(lock);
  entries[host] = found;
  return true;
}

int CHostCache::Count() {
  platform::CriticalSectionLock hold(lock);
  return static_cast<int>(entries.size());
}
