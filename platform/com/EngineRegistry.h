// The in-process engine registry behind CLSIDFromProgID and CoCreateInstance.
//
// The engines built into the program come from one table (EngineEntry), which
// the program hands over with SetBuiltInEngines; an engine that is not built
// in is simply not in it. An EngineRegistration adds one engine for its
// lifetime and is asked before the table, so that a test can stand an engine
// of its own in for a built-in one. Registration and lookups are safe on any
// thread.
#ifndef DULP_PLATFORM_COM_ENGINEREGISTRY_H
#define DULP_PLATFORM_COM_ENGINEREGISTRY_H
#include <span>

#include "platform/com/ComInterfaces.h"

namespace platform {

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Makes a new engine object and answers its interface iid in *object
// (counted once), or fails with *object nullptr.
using EngineFactory = HRESULT (*)(REFIID iid, void** object);

// One engine of the built-in table: its program identifier (ASCII), its class
// identifier and its factory. Plain constants, so that a table of them needs
// no code to make it.
struct EngineEntry {
  const char* progId;
  const CLSID* clsid;
  EngineFactory factory;
};

// Makes entries (of static storage) the engines built into the program,
// asked after every EngineRegistration. A later call replaces the table.
void SetBuiltInEngines(std::span<const EngineEntry> entries);

// Registers the engine for the object's lifetime. A program identifier or
// class identifier that is already registered is replaced until this object
// goes away (tests use that to stand an engine of their own in).
class EngineRegistration {
 public:
  EngineRegistration(const char* progId, REFCLSID clsid, EngineFactory factory);
  ~EngineRegistration();
  EngineRegistration(const EngineRegistration&) = delete;
  EngineRegistration& operator=(const EngineRegistration&) = delete;

 private:
  int id_;
};

// The class identifier registered under progId, compared without regard to
// ASCII case. S_OK; CO_E_CLASSSTRING with *clsid = CLSID_NULL when none is;
// E_INVALIDARG for null arguments.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);

// Creates the registered engine for clsid. outer must be nullptr
// (CLASS_E_NOAGGREGATION) and context must include CLSCTX_INPROC_SERVER
// (REGDB_E_CLASSNOTREG); the calling thread's apartment must be initialised
// (CO_E_NOTINITIALIZED); an unregistered clsid gives REGDB_E_CLASSNOTREG;
// E_POINTER for a null object. On failure *object is nullptr.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object);

}  // namespace platform

#endif  // DULP_PLATFORM_COM_ENGINEREGISTRY_H
