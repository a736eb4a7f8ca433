// The in-process engine registry behind CLSIDFromProgID and CoCreateInstance.
//
// A script engine registers itself under its program identifier ("JScript",
// "PerlScript", "VBScript") and a class identifier of its own with a static
// EngineRegistration object in its source file; the engine's library is
// linked whole so that this object is kept. An engine that is not built in is
// simply not registered. Registration and lookups are safe on any thread.
#pragma once

#include "platform/com/ComInterfaces.h"

namespace platform {

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// Makes a new engine object and answers its interface iid in *object
// (counted once), or fails with *object nullptr.
using EngineFactory = HRESULT (*)(REFIID iid, void** object);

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
