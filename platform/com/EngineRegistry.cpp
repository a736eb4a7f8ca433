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

// Later registrations come last and win.
struct Registry {
  std::mutex lock;
  std::vector<Entry> entries;
  int nextId = 1;
};

Registry& TheRegistry() {
  static Registry registry;  // made on first use, so static registrations are safe
  return registry;
}

char LowerAscii(char32_t c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

bool SameProgId(const std::string& registered, LPCOLESTR asked) {
  size_t i = 0;
  for (; i < registered.size(); ++i) {
    if (asked[i] == 0 || asked[i] > 0x7F) return false;
    if (LowerAscii(static_cast<unsigned char>(registered[i])) != LowerAscii(asked[i])) return false;
  }
  return asked[i] == 0;
}

}  // namespace

EngineRegistration::EngineRegistration(const char* progId, REFCLSID clsid, EngineFactory factory) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  id_ = registry.nextId++;
  registry.entries.push_back(Entry{id_, progId, clsid, factory});
}

EngineRegistration::~EngineRegistration() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  std::erase_if(registry.entries, [this](const Entry& e) { return e.id == id_; });
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (auto it = registry.entries.rbegin(); it != registry.entries.rend(); ++it) {
    if (SameProgId(it->progId, progId)) {
      *clsid = it->clsid;
      return S_OK;
    }
  }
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
  EngineFactory factory = nullptr;
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (auto it = registry.entries.rbegin(); it != registry.entries.rend(); ++it) {
      if (it->clsid == clsid) {
        factory = it->factory;
        break;
      }
    }
  }
  if (factory == nullptr || clsid == CLSID_NULL) return REGDB_E_CLASSNOTREG;
  HRESULT hr = factory(iid, object);
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

}  // namespace platform
