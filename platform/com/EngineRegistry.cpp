/*
 * Keeps one process-wide, mutex-guarded list of engines registered at run time, plus a view of the
 * program's built-in table, and answers CLSIDFromProgID and CoCreateInstance from them. Each
 * lookup runs FindEngine with a predicate under the lock, scanning the run-time list newest first
 * and then the built-in table, so a live EngineRegistration shadows any older or built-in entry
 * with the same name or class. Each registration is tagged with a sequence id, so its destructor
 * removes only its own entry. The factory is called after the lock is released.
 */
#include "platform/com/EngineRegistry.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/com/Apartment.h"

namespace platform {

namespace {

struct Entry {
  int id;
  std::string progId;  // ASCII, as registered
  CLSID clsid;
  EngineFactory factory;
};

// Later registrations come last and win; the built-in table is asked last.
struct Registry {
  std::mutex lock;
  std::vector<Entry> entries;
  std::span<const EngineEntry> builtIn;
  int nextId = 1;
};

Registry& TheRegistry() {
  static Registry registry;  // made on first use
  return registry;
}

// Folds only A–Z; SameProgId refuses asked code units above 0x7F before they reach here.
char LowerAscii(char32_t c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Case-blind, whole-string match: registered "Ab.C" matches u"aB.c"; a shorter asked string meets
// its NUL inside the loop and fails, a longer one fails the last test.
bool SameProgId(const char* registered, LPCOLESTR asked) {
  size_t i = 0;
  for (; registered[i] != 0; ++i) {
    if (asked[i] == 0 || asked[i] > 0x7F) return false;
    if (LowerAscii(static_cast<unsigned char>(registered[i])) != LowerAscii(asked[i])) return false;
  }
  return asked[i] == 0;
}

// The engine that matches (progId, clsid), the latest registration first,
// then the built-in table; false when none does.
template <typename Matches>
bool FindEngine(Matches matches, CLSID* clsid, EngineFactory* factory) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Newest first: two live registrations of one name both stay listed, the later answers, and
  // destroying it makes the earlier answer again.
  for (auto it = registry.entries.rbegin(); it != registry.entries.rend(); ++it) {
    if (matches(it->progId.c_str(), it->clsid)) {
      *clsid = it->clsid;
      *factory = it->factory;
      return true;
    }
  }
  for (const EngineEntry& entry : registry.builtIn) {
    if (matches(entry.progId, *entry.clsid)) {
      *clsid = *entry.clsid;
      *factory = entry.factory;
      return true;
    }
  }
  return false;
}

}  // namespace

EngineRegistration::EngineRegistration(const char* progId, REFCLSID clsid, EngineFactory factory) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // nextId only grows, so ids are not reused while registrations live, and the destructor cannot
  // remove another object's entry.
  id_ = registry.nextId++;
  registry.entries.push_back(Entry{id_, progId, clsid, factory});
}

EngineRegistration::~EngineRegistration() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  std::erase_if(registry.entries, [this](const Entry& e) { return e.id == id_; });
}

void SetBuiltInEngines(std::span<const EngineEntry> entries) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // Only the view is stored; the table must outlive every later lookup.
  registry.builtIn = entries;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  EngineFactory factory = nullptr;
  auto sameName = [progId](const char* registered, const CLSID&) {
    return SameProgId(registered, progId);
  };
  if (FindEngine(sameName, clsid, &factory)) return S_OK;
  *clsid = CLSID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  if (CoApartmentCount() == 0) return CO_E_NOTINITIALIZED;
  if (clsid == CLSID_NULL) return REGDB_E_CLASSNOTREG;
  CLSID found = CLSID_NULL;
  EngineFactory factory = nullptr;
  auto sameClass = [&clsid](const char*, const CLSID& registered) { return registered == clsid; };
  // FindEngine has released the lock by the time it returns, so the factory below runs unlocked.
  if (!FindEngine(sameClass, &found, &factory)) return REGDB_E_CLASSNOTREG;
  HRESULT hr = factory(iid, object);
  // A failing factory may have written to *object; it is nulled again so the promise of a null
  // result on failure holds.
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

}  // namespace platform
