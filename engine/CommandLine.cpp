// Command-line style arguments of a test set: "-name=value" or "/name=value"
// define a global variable for "$gvar(", any other argument names the test.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/CTestSet.h"
#include "engine/Messages.h"

namespace {

// Stores a copy of value as gvars[name], freeing an earlier value: 1, or 0
// when memory ran out (the table is then as it was, or holds the name with
// no value, which reads as undefined).
int DefineGlobal(CStringHashTable& gvars, const char* name, const char* value) {
  char* copy = strdup(value);
  if (copy == nullptr) return 0;
  try {
    char** slot = gvars.FindOrAdd(name);
    std::free(*slot);
    *slot = copy;
    return 1;
  } catch (const std::bad_alloc&) {
    std::free(copy);
    return 0;
  }
}

}  // namespace

int CTestSet::ParseCommandLine(int32_t argc, char** argv) {
  if (argv == nullptr) return 1;
  // Argument 0 is the program's name.
  for (int32_t i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (arg == nullptr) continue;
    if (arg[0] != '-' && arg[0] != '/') {
      SetTestName(arg);  // the last one stays
      continue;
    }
    char* eq = std::strchr(arg + 1, '=');
    if (eq == nullptr) {
      PrintMessage("Invalid command line option %s!\n", arg);
      return 0;
    }
    // The host's text is split in place: the name ends where '=' was.
    *eq = '\0';
    if (!DefineGlobal(gvars, arg + 1, eq + 1)) return 0;
  }
  return 1;
}
