#include "scriptengines/perlscript/PerlProcess.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "scriptengines/perlscript/PerlApi.h"
#include "scriptengines/perlscript/PerlSandbox.h"
#include "scriptengines/perlscript/PerlSystem.h"

namespace {

std::once_flag gStarted;
PerlInterpreter* gRoot = nullptr;
std::atomic<int> gLive{0};
std::mutex gAbandonedLock;
std::vector<PerlInterpreter*>* gAbandoned = nullptr;  // never freed: reachable to the end

void StopPerlProcess() {
  if (gLive.load() != 0) return;  // a thread still runs a script: leave Perl be
  PERL_SET_CONTEXT(gRoot);
  perl_destruct(gRoot);
  perl_free(gRoot);
  gRoot = nullptr;
  PERL_SYS_TERM();
}

// Perl's extensions find Perl's functions in the global scope; a library
// loaded with dlopen (RTLD_LOCAL) brings libperl in locally. Reopening it
// with RTLD_GLOBAL promotes it; RTLD_NOLOAD makes sure nothing new is loaded.
void MakePerlSymbolsGlobal() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&perl_alloc), &info) && info.dli_fname) {
    void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_GLOBAL | RTLD_NOLOAD);
    if (handle) dlclose(handle);  // the library stays: the engine still uses it
  }
}

void Start() {
  // PERL_SYS_INIT3 may keep the arguments; they live for the process.
  static int argc = 1;
  static char arg0[] = "perl";
  static char* argvStore[] = {arg0, nullptr};
  static char** argv = argvStore;
  static char* envStore[] = {nullptr};
  static char** env = envStore;
  PERL_SYS_INIT3(&argc, &argv, &env);
  MakePerlSymbolsGlobal();
  InstallPerlSystem();
  GuardPerlOperations();
  gRoot = perl_alloc();
  perl_construct(gRoot);
  PERL_SET_CONTEXT(nullptr);
  std::atexit(StopPerlProcess);
}

}  // namespace

void StartPerlProcess() { std::call_once(gStarted, Start); }

void PerlInterpreterMade() { gLive.fetch_add(1); }
void PerlInterpreterFreed() { gLive.fetch_sub(1); }

void KeepAbandonedInterpreter(PerlInterpreter* perl) {
  std::lock_guard<std::mutex> hold(gAbandonedLock);
  if (gAbandoned == nullptr) gAbandoned = new std::vector<PerlInterpreter*>();
  gAbandoned->push_back(perl);
}
