/*
 * Serves the scripting object's type library, built fresh for each request. GetTypeInfo and
 * GetTypeInfoOfGuid hand out new CDulpTypeInfo objects by index or by GUID, while GetLibAttr and
 * GetDocumentation answer from the dulpscripting constants. Register ties the library to the file
 * the code was loaded from, which ModulePath finds, and makes Create its loader. RegisterOnce does
 * this at most once per process through a function-local static. Every documentation answer in
 * both this class and CDulpTypeInfo goes through FillDocumentation.
 */
#include "script/CDulpTypeLib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <new>

#include "script/CDulpTypeInfo.h"
#include "script/DulpScripting.h"

using namespace platform;

namespace {

// QueryInterface answers both IUnknown and ITypeLib with the ITypeLib interface.
constexpr ComInterfaceEntry kInterfaces[] = {
    CDulpTypeLib::Row<ITypeLib>(IID_IUnknown),
    CDulpTypeLib::Row<ITypeLib>(IID_ITypeLib),
};

}  // namespace

CDulpTypeLib::CDulpTypeLib() : ComObject(kInterfaces) {}

// *lib is cleared first, so any failure leaves it null.
HRESULT CDulpTypeLib::Create(ITypeLib** lib) {
  if (lib == nullptr) return E_POINTER;
  *lib = nullptr;
  return QueryNewObject(new (std::nothrow) CDulpTypeLib, IID_ITypeLib,
                        reinterpret_cast<void**>(lib));
}

std::string CDulpTypeLib::ModulePath() {
  // dladdr on one of this code's own functions names the shared object or program that contains
  // it; only an absolute name is accepted.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CDulpTypeLib::Create), &info) != 0 &&
      info.dli_fname != nullptr && info.dli_fname[0] == '/') {
    return info.dli_fname;
  }
  // The main program is named as it was started, which may be relative or
  // empty: the kernel knows its file.
  char path[PATH_MAX];
  // readlink writes no terminator, so the string is built from exactly n bytes; a failing or empty
  // result gives an empty path, and Register treats that as failure.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

bool CDulpTypeLib::Register() {
  std::string path = ModulePath();
  // No registration is tried without a path.
  return !path.empty() && RegisterModuleTypeLib(path.c_str(), &CDulpTypeLib::Create);
}

bool CDulpTypeLib::RegisterOnce() {
  // A function-local static is initialised once, and C++ makes concurrent first callers wait for
  // it; a false first result is kept too, with no second attempt.
  static const bool registered = Register();
  return registered;
}

// Indices 0 and 1, matching CDulpTypeInfo::IndexOf for the two kinds.
UINT CDulpTypeLib::GetTypeInfoCount() { return 2; }

HRESULT CDulpTypeLib::GetTypeInfo(UINT index, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index == CDulpTypeInfo::IndexOf(CDulpTypeInfo::Kind::kInterface)) {
    return CDulpTypeInfo::Create(CDulpTypeInfo::Kind::kInterface, info);
  }
  if (index == CDulpTypeInfo::IndexOf(CDulpTypeInfo::Kind::kClass)) {
    return CDulpTypeInfo::Create(CDulpTypeInfo::Kind::kClass, info);
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CDulpTypeLib::GetTypeInfoType(UINT index, TYPEKIND* kind) {
  if (kind == nullptr) return E_POINTER;
  // After the range check, index 0 is the dispatch interface and index 1 the class.
  if (index >= GetTypeInfoCount()) return TYPE_E_ELEMENTNOTFOUND;
  *kind = index == CDulpTypeInfo::IndexOf(CDulpTypeInfo::Kind::kInterface) ? TKIND_DISPATCH
                                                                            : TKIND_COCLASS;
  return S_OK;
}

// Only the library's two GUIDs are known; any other GUID fails with *info null.
HRESULT CDulpTypeLib::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (guid == dulpscripting::IID_IDulpCore) {
    return CDulpTypeInfo::Create(CDulpTypeInfo::Kind::kInterface, info);
  }
  if (guid == dulpscripting::CLSID_dulpObject) {
    return CDulpTypeInfo::Create(CDulpTypeInfo::Kind::kClass, info);
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

// The caller frees the block with ReleaseTLibAttr; on a failed allocation *attr is null.
HRESULT CDulpTypeLib::GetLibAttr(TLIBATTR** attr) {
  if (attr == nullptr) return E_POINTER;
  *attr = new (std::nothrow) TLIBATTR{dulpscripting::LIBID_dulpScripting,
                                      dulpscripting::kLibraryLcid,
                                      SYS_WIN32,
                                      dulpscripting::kLibraryMajor,
                                      dulpscripting::kLibraryMinor,
                                      0};
  return *attr != nullptr ? S_OK : E_OUTOFMEMORY;
}

void CDulpTypeLib::ReleaseTLibAttr(TLIBATTR* attr) { delete attr; }

HRESULT CDulpTypeLib::GetDocumentation(int32_t index, BSTR* name, BSTR* docString,
                                       DWORD* helpContext, BSTR* helpFile) {
  const char16_t* text = nullptr;
  // -1 asks about the library itself; 0 and 1 ask about its type descriptions.
  if (index == -1) {
    text = dulpscripting::kLibraryName;
  } else if (index == 0) {
    text = dulpscripting::kInterfaceName;
  } else if (index == 1) {
    text = dulpscripting::kClassName;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return FillDocumentation(text, name, docString, helpContext, helpFile);
}

// The other out-pointers are cleared before the name is copied, so a null name pointer still gives
// S_OK with the rest set.
HRESULT FillDocumentation(const char16_t* nameText, BSTR* name, BSTR* docString,
                          DWORD* helpContext, BSTR* helpFile) {
  if (docString != nullptr) *docString = nullptr;
  if (helpContext != nullptr) *helpContext = 0;
  if (helpFile != nullptr) *helpFile = nullptr;
  if (name == nullptr) return S_OK;
  *name = SysAllocString(nameText);
  return *name != nullptr ? S_OK : E_OUTOFMEMORY;
}
