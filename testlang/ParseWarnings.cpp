#include "testlang/ParseWarnings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Messages.h"
#include "foundation/TextReaders.h"
#include "testlang/CPage.h"
#include "testlang/ParseHelpers.h"

namespace {

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// Passes over the digits at p; NULL when there are none.
const char* SkipNumber(const char* p) {
  if (*p < '0' || *p > '9') return nullptr;
  while (*p >= '0' && *p <= '9') ++p;
  return p;
}

// A number, or a range of two numbers.
int IsDelayText(const char* value) {
  const char* p = SkipNumber(SkipBlanks(value));
  if (p == nullptr) return 0;
  p = SkipBlanks(p);
  if (*p == '-') {
    p = SkipNumber(SkipBlanks(p + 1));
    if (p == nullptr) return 0;
    p = SkipBlanks(p);
  }
  return *p == '\0';
}

}  // namespace

void WarnNoPageKey(const char* written, const char* paramName) {
  PrintMessage("warning: '%s' is no page key; it is sent as a request parameter named '%s'\n",
               written, paramName);
}

void CheckDelaySetting(const char* item) {
  const char* eq = std::strchr(item, '=');
  if (eq == nullptr || !EqualsNoCase(std::string(item, eq).c_str(), "$delay")) return;
  const char* value = eq + 1;
  if (IsDelayText(value)) return;
  // What the page setting makes of it: the leading number, and the one after
  // the first "-" as the upper bound.
  const int32_t low = LeadingInt(value);
  const char* dash = std::strchr(value, '-');
  if (dash == nullptr) {
    PrintMessage("warning: $delay value '%s' is not a number or a range such as 500-1500; "
                 "the think time is %d ms\n", value, low);
    return;
  }
  PrintMessage("warning: $delay value '%s' is not a number or a range such as 500-1500; "
               "the think time is %d to %d ms\n", value, low, LeadingInt(dash + 1));
}

void CheckSequenceArguments(const char* pageName, const char* args) {
  std::string item(std::strlen(args) + 1, '\0');
  int32_t position = 0;
  while (args[position] != '\0' && args[position] != ')') {
    position = ReadArgumentAt(args, position, item.data());
    const char* eq = std::strchr(item.c_str(), '=');
    if (eq == nullptr) continue;  // passed over by the page as well
    const std::string key(item.c_str(), eq);
    if (key[0] == ' ' || key[0] == '\t') {
      PrintMessage("warning: '%s' in the arguments of page '%s' begins with a blank; it is sent "
                   "as a request parameter of that name, blank included\n", key.c_str(),
                   pageName);
    } else if (key[0] == '$' && !CPage::IsSetting(key.c_str())) {
      PrintMessage("warning: '%s' in the arguments of page '%s' is no page setting; it and the "
                   "arguments after it are not applied\n", key.c_str(), pageName);
      return;
    }
    CheckDelaySetting(item.c_str());
  }
}

void WarnIfUnreadableUpload(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file != nullptr) {
    std::fclose(file);
    return;
  }
  const int error = errno;
  PrintMessage("warning: $File(%s): cannot open it (%s); its part would be sent empty\n", path,
               std::strerror(error));
}
