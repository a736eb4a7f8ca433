/*
 * Maps canonical file paths to loader functions in a process-wide, mutex-guarded list, and answers
 * LoadTypeLib by resolving the asked path with realpath and calling the loader registered for it.
 * Registration and lookup both resolve the path, so a relative name or a symbolic link reaches the
 * same entry, and the file must exist at both times. The loader runs after the lock is released.
 * LoadRegTypeLib answers no library whatever it is given.
 */
#include "platform/com/TypeLibLoad.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/CodePages.h"

namespace platform {

namespace {

struct Module {
  std::string path;  // canonical
  TypeLibLoader loader;
};

struct Modules {
  std::mutex lock;
  std::vector<Module> list;
};

Modules& TheModules() {
  static Modules modules;
  return modules;
}

// The canonical form of an existing file's path; empty when there is none.
std::string Canonical(const char* path) {
  // Given nullptr, realpath allocates the result with malloc, which is why it is released with
  // free.
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// The path as UTF-8; empty when it does not convert.
std::string Utf8Path(LPCOLESTR path) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the NUL: 1 means an empty path, 0 a failed conversion; both give empty.
  if (bytes <= 1) return {};
  std::string result(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, result.data(), bytes, nullptr, nullptr) != bytes) {
    return {};
  }
  result.pop_back();  // the NUL
  return result;
}

}  // namespace

bool RegisterModuleTypeLib(const char* modulePath, TypeLibLoader loader) {
  if (modulePath == nullptr || loader == nullptr) return false;
  std::string path = Canonical(modulePath);
  if (path.empty()) return false;
  Modules& modules = TheModules();
  std::lock_guard<std::mutex> guard(modules.lock);
  for (Module& module : modules.list) {
    // One entry per canonical path is kept, so the lookup in LoadTypeLib finds at most one.
    if (module.path == path) {
      module.loader = loader;
      return true;
    }
  }
  modules.list.push_back(Module{path, loader});
  return true;
}

void UnregisterModuleTypeLib(const char* modulePath) {
  if (modulePath == nullptr) return;
  // A file that no longer resolves gives an empty path, which matches no entry, so nothing is
  // removed.
  std::string path = Canonical(modulePath);
  Modules& modules = TheModules();
  std::lock_guard<std::mutex> guard(modules.lock);
  std::erase_if(modules.list, [&path](const Module& m) { return m.path == path; });
}

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** lib) {
  if (lib == nullptr) return E_POINTER;
  *lib = nullptr;
  if (path == nullptr) return E_INVALIDARG;
  std::string utf8 = Utf8Path(path);
  // A NUL inside would cut the path short at c_str(), naming another file, so such a path is
  // refused.
  if (utf8.empty() || utf8.find('\0') != std::string::npos) return TYPE_E_CANTLOADLIBRARY;
  std::string canonical = Canonical(utf8.c_str());
  if (canonical.empty()) return TYPE_E_CANTLOADLIBRARY;
  TypeLibLoader loader = nullptr;
  {
    Modules& modules = TheModules();
    std::lock_guard<std::mutex> guard(modules.lock);
    for (const Module& module : modules.list) {
      if (module.path == canonical) loader = module.loader;
    }
  }
  if (loader == nullptr) return TYPE_E_CANTLOADLIBRARY;
  // Called outside the lock, so a loader may itself register or unregister modules.
  HRESULT hr = loader(lib);
  if (FAILED(hr)) *lib = nullptr;
  return hr;
}

HRESULT LoadRegTypeLib(REFGUID, WORD, WORD, LCID, ITypeLib** lib) {
  if (lib == nullptr) return E_POINTER;
  *lib = nullptr;
  return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace platform
