#include "testlang/ParseWarnings.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Messages.h"
#include "engine/OptionDescriptor.h"
#include "foundation/CharClass.h"
#include "foundation/PrintableText.h"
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

// Edits that turn a into b (a letter added, left out or changed, or two
// neighbours swapped), counted up to limit + 1, ASCII letter case ignored.
size_t EditDistance(std::string_view a, std::string_view b, size_t limit) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
  const size_t width = b.size() + 1;
  // Three rows of the table: two rows back, the last row and this one.
  std::vector<size_t> rows(3 * width);
  size_t* before = rows.data();
  size_t* last = before + width;
  size_t* row = last + width;
  for (size_t j = 0; j < width; ++j) last[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j < width; ++j) {
      const bool same = LowerAscii(a[i - 1]) == LowerAscii(b[j - 1]);
      size_t best = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && LowerAscii(a[i - 1]) == LowerAscii(b[j - 2]) &&
          LowerAscii(a[i - 2]) == LowerAscii(b[j - 1])) {
        best = std::min(best, before[j - 2] + 1);
      }
      row[j] = best;
    }
    size_t* free = before;
    before = last;
    last = row;
    row = free;
  }
  return std::min(last[b.size()], limit + 1);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsPort(int32_t port) { return kPortRange.Holds(port); }

// The decimal digits at text, as the request reads a URL's port: 0 when
// there are none or they pass the 32-bit range.
int32_t ReadPortDigits(const char* text) {
  int64_t value = 0;
  for (; IsAsciiDigit(*text); ++text) {
    value = value * 10 + (*text - '0');
    if (value > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(value);
}

// Where the port of an image URL begins, found as the image request finds
// it (after the "//" the URL begins with, else after the first "http://" or
// "https://" it holds; then past the ":" of the host part, which runs to the
// first "/"), or NULL when the URL names no port: a path on the page's own
// server, or a host without a ":".
const char* ImageUrlPort(const char* url) {
  const char* host = url;
  if (url[0] == '/') {
    if (url[1] != '/') return nullptr;
    host = url + 2;
  } else if (const char* http = std::strstr(url, "http://")) {
    host = http + 7;
  } else if (const char* https = std::strstr(url, "https://")) {
    host = https + 8;
  }
  const size_t hostLength = std::strcspn(host, "/");
  const char* colon = static_cast<const char*>(std::memchr(host, ':', hostLength));
  return colon != nullptr ? colon + 1 : nullptr;
}

}  // namespace

const char* const kSectionNames[kSectionNameCount] = {
    "general", "initseq", "testseq", "finalseq", "includes", "header", "script"};

void WarnNoPageKey(const char* written, const char* paramName) {
  PrintMessage("warning: '%s' is no page key; it is sent as a request parameter named '%s'\n",
               written, paramName);
}

void CheckDelaySetting(const char* item) {
  const char* eq = std::strchr(item, '=');
  if (eq == nullptr || !EqualsNoCase(std::string_view(item, eq - item), "$delay")) return;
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

void CheckGeneralDelay(const char* value) {
  const char* end = SkipNumber(value);
  if (end == nullptr || *SkipBlanks(end) == '\0') return;
  PrintMessage("warning: delay value '%s' is not a number; the think time is %d ms\n", value,
               LeadingInt(value));
}

int CheckSettingPorts(const char* item) {
  const char* eq = std::strchr(item, '=');
  if (eq == nullptr) return 1;
  const std::string_view key(item, static_cast<size_t>(eq - item));
  const char* value = eq + 1;
  if (EqualsNoCase(key, "$port")) {
    if (IsPort(LeadingInt(value))) return 1;
    PrintMessage("Value of $port must be a number from %d to %d, not '%s'\n", kPortRange.min,
                 kPortRange.max, PrintableText(value, kQuotedInputBytes).c_str());
    return 0;
  }
  if (!EqualsNoCase(key, "$images")) return 1;
  // The URLs as the page cuts them: at every ";", up to the first empty one.
  for (const char* url = value; *url != '\0' && *url != ';';) {
    const char* end = std::strchr(url, ';');
    const std::string one(url, end != nullptr ? static_cast<size_t>(end - url) : std::strlen(url));
    const char* port = ImageUrlPort(one.c_str());
    if (port != nullptr && !IsPort(ReadPortDigits(port))) {
      const std::string_view digits(port, std::strspn(port, "0123456789"));
      PrintMessage("$images: the port of '%s' must be a number from %d to %d, not '%s'\n",
                   PrintableText(one, kQuotedInputBytes).c_str(), kPortRange.min,
                   kPortRange.max, PrintableText(digits, kQuotedInputBytes).c_str());
      return 0;
    }
    if (end == nullptr) break;
    url = end + 1;
  }
  return 1;
}

int CheckSequenceArguments(const char* pageName, const char* args) {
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
      return 1;
    }
    if (!CheckSettingPorts(item.c_str())) return 0;
    CheckDelaySetting(item.c_str());
  }
  return 1;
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

const char* NearSectionName(const char* pageName) {
  constexpr size_t kShortestSlip = 5;  // "init" or "head" are page names of their own
  const std::string_view page(pageName);
  for (const char* section : kSectionNames) {
    const std::string_view name(section);
    const bool slip = page.size() >= kShortestSlip && EditDistance(page, name, 1) <= 1;
    const bool longer = page.size() > name.size() &&
                        (StartsWithNoCase(page, name) || EndsWithNoCase(page, name));
    if (slip || longer) return section;
  }
  return nullptr;
}

void WarnPageSlip(const char* pageName, bool unnamed) {
  const char* section = NearSectionName(pageName);
  const std::string quoted = PrintableText(pageName, kQuotedInputBytes);
  pageName = quoted.c_str();
  if (unnamed && section != nullptr) {
    PrintMessage("warning: page [%s] is named by no sequence, so it is never requested; "
                 "was the section [%s] meant?\n", pageName, section);
  } else if (unnamed) {
    PrintMessage("warning: page [%s] is named by no sequence, so it is never requested\n",
                 pageName);
  } else if (section != nullptr) {
    PrintMessage("warning: page [%s] is no section; its lines are settings and parameters of "
                 "that page. Was the section [%s] meant?\n", pageName, section);
  }
}

void WarnEmptyTestSequence(bool hasPages) {
  if (hasPages) {
    PrintMessage("warning: [testseq] names no page; the test sequence is every page in the "
                 "order of definition\n");
  } else {
    PrintMessage("warning: [testseq] names no page, and no page is defined\n");
  }
}
