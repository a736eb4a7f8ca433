// The transport's process-wide objects, in their order of construction: the
// SSL library start-up, the connection registry and the host-name cache.
// They are destroyed in the reverse order at unload.
#include "net/CConnectionRegistry.h"
#include "net/CHostCache.h"
#include "net/CSslSession.h"

namespace {

class SslLibraryStartup {
 public:
  SslLibraryStartup() : started(InitSslLibrary(1) == 1) {}
  ~SslLibraryStartup() {
    InitSslLibrary(0);
    started = false;
  }
  bool started;
};

SslLibraryStartup gSslStartup;
CConnectionRegistry gRegistry;
CHostCache gHostCache;

}  // namespace

bool SslLibraryStarted() { return gSslStartup.started; }

CConnectionRegistry &TheConnectionRegistry() { return gRegistry; }

CHostCache &TheHostCache() { return gHostCache; }
