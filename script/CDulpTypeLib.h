// CDulpTypeLib: ITypeLib over the static table of "dulpScripting" (version
// 1.0, locale 0x409, 32-bit Windows, no flags): IDulpCore at index 0 and
// "dulpObject" at index 1.
//
// The engine's own module (libdulpcore.so, or the program the engine is
// linked into) carries the library: Register makes LoadTypeLib of the
// module's path give a new CDulpTypeLib. ModulePath finds that path with
// dladdr. Objects are made per request and counted with plain increments:
// each belongs to the thread that asked for it.
#ifndef DULP_SCRIPT_CDULPTYPELIB_H
#define DULP_SCRIPT_CDULPTYPELIB_H

#include <string>

#include "platform/com/Com.h"

class CDulpTypeLib final : public platform::ComObject<platform::ITypeLib> {
 public:
  // *lib gets a new library object, counted once; E_POINTER for a null lib,
  // E_OUTOFMEMORY when it cannot be made. Also the module's type-library
  // loader.
  static platform::HRESULT Create(platform::ITypeLib** lib);

  // The file the engine's code was loaded from (absolute); empty when it
  // cannot be found.
  static std::string ModulePath();

  // Registers the library for ModulePath(); false when there is no path.
  // Registering again is harmless.
  static bool Register();

  // Register, once per process; later calls answer the first one's result.
  // Safe on any thread.
  static bool RegisterOnce();

  platform::UINT GetTypeInfoCount() override;
  platform::HRESULT GetTypeInfo(platform::UINT index, platform::ITypeInfo** info) override;
  platform::HRESULT GetTypeInfoType(platform::UINT index, platform::TYPEKIND* kind) override;
  platform::HRESULT GetTypeInfoOfGuid(platform::REFGUID guid, platform::ITypeInfo** info) override;
  platform::HRESULT GetLibAttr(platform::TLIBATTR** attr) override;
  platform::HRESULT GetDocumentation(int32_t index, platform::BSTR* name, platform::BSTR* docString,
                                     platform::DWORD* helpContext,
                                     platform::BSTR* helpFile) override;
  void ReleaseTLibAttr(platform::TLIBATTR* attr) override;

 private:
  CDulpTypeLib();
  ~CDulpTypeLib() override = default;
};

// Fills the four documentation out-pointers (each may be nullptr): the name,
// no help string, help context 0, no help file. E_OUTOFMEMORY when the name
// cannot be copied (every pointer then null).
platform::HRESULT FillDocumentation(const char16_t* nameText, platform::BSTR* name,
                                    platform::BSTR* docString, platform::DWORD* helpContext,
                                    platform::BSTR* helpFile);

#endif  // DULP_SCRIPT_CDULPTYPELIB_H
