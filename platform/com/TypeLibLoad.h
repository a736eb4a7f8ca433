// Type library loading. There is no registry, so LoadRegTypeLib always fails.
// A module that carries a built-in type library registers it for its own file
// path; LoadTypeLib of that file (under any name that resolves to it: a
// symbolic link, a relative path) gives the library, every other path fails.
// Registration and loading are safe on any thread.
#ifndef DULP_PLATFORM_COM_TYPELIBLOAD_H
#define DULP_PLATFORM_COM_TYPELIBLOAD_H
#include "platform/com/ComInterfaces.h"

namespace platform {

// Makes the library's object, counted once, into *lib.
using TypeLibLoader = HRESULT (*)(ITypeLib** lib);

// Registers loader for the file at modulePath (UTF-8); the path is resolved
// to its canonical form now. A second registration for the same file
// replaces the first. false when the file does not exist.
bool RegisterModuleTypeLib(const char* modulePath, TypeLibLoader loader);

// Removes the registration of that file; does nothing when there is none.
void UnregisterModuleTypeLib(const char* modulePath);

// *lib gets the library of the module at path. TYPE_E_CANTLOADLIBRARY when no
// module with a library is registered for that file (or path is not a
// readable UTF-16 file name); E_INVALIDARG / E_POINTER for null arguments.
HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib);

// Always TYPE_E_LIBNOTREGISTERED with *lib nullptr (E_POINTER for a null lib).
HRESULT LoadRegTypeLib(REFGUID libId, WORD major, WORD minor, LCID lcid, ITypeLib** lib);

}  // namespace platform

#endif  // DULP_PLATFORM_COM_TYPELIBLOAD_H
