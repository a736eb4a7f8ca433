// The lines of a page section: page settings, the page keywords and request
// parameters.
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "engine/Messages.h"
#include "foundation/DynBuf.h"
#include "foundation/TextReaders.h"
#include "patterns/CRegex.h"
#include "testlang/CPage.h"
#include "testlang/ParseHelpers.h"
#include "testlang/ParseWarnings.h"
#include "testlang/RegexCompile.h"
#include "testlang/SourceFile.h"

namespace {

constexpr int32_t kArgumentSize = 256;
constexpr size_t kTerminatorMax = 255;

// The closing "/" of a slash pattern whose body starts at p, or NULL.
const char* PatternBodyEnd(const char* p) {
  while (*p != '\0' && *p != '/') {
    p += (p[0] == '\\' && p[1] != '\0') ? 2 : 1;
  }
  return *p == '/' ? p : nullptr;
}

// A header line of the page, as the value and its line end; a blank value
// adds none (CheckHeaderLine). 0 for a value that would split the request.
int AppendLine(char** text, int32_t capacity, const char* value) {
  const HeaderLineCheck check = CheckHeaderLine(value);
  if (check != HeaderLineCheck::kLine) return check == HeaderLineCheck::kBlank ? 1 : 0;
  if (*text == nullptr) *text = DynBufAlloc(capacity);
  DynBufAppendStr(text, value);
  DynBufAppendStr(text, "\r\n");
  return 1;
}

}  // namespace

int CPage::ParseFail(char* value) {
  if (value[0] == '!') {
    failNegate = 1;
    ++value;
  }
  delete failRegex;
  failRegex = nullptr;
  std::string why;
  std::unique_ptr<CRegex> regex = CompileTestRegex(value, &why);
  if (regex == nullptr) {
    // The page keeps no uncompiled check.
    PrintMessage("Invalid regexp in $fail parameter (%s)\n", why.c_str());
    return 0;
  }
  failRegex = regex.release();
  return 1;
}

int CPage::ParseExportVar(char* value) {
  char varName[kArgumentSize];
  const char* p = ReadArgument(value, varName, kArgumentSize);
  if (*p != '/') {
    PrintMessage("Regexp expected at $exporvar=%s\n", value);
    return 0;
  }
  const char* close = PatternBodyEnd(p + 1);
  const char* comma = close != nullptr ? std::strchr(close + 1, ',') : nullptr;
  if (comma == nullptr || comma[1] == '\0') {
    PrintMessage("Invalud $exportvar syntax\n");
    return 0;
  }
  std::string pattern(p, comma);
  std::string why;
  std::unique_ptr<CRegex> regex = CompileTestRegex(pattern.c_str(), &why);
  if (regex == nullptr) {
    PrintMessage("Invalid regexp:%s (%s)\n", pattern.c_str(), why.c_str());
    return 0;
  }
  char tmpl[kArgumentSize];
  ReadArgument(comma + 1, tmpl, kArgumentSize);
  // The rule is entered only once it is complete.
  std::unique_ptr<ExportVarRule> rule(new ExportVarRule(regex.get(), nullptr));
  regex.release();
  rule->tmpl = CopyText(tmpl);
  if (exportVars == nullptr) exportVars = new CHashTable<ExportVarRule*>();
  ExportVarRule** slot = exportVars->FindOrAdd(varName);
  delete *slot;
  *slot = rule.release();
  return 1;
}

int CPage::LoadContentFile(const char* path, PageLineContext& ctx) {
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, nullptr)) {
    PrintMessage("Failed to open page content file:%s\n", path);
    return 0;
  }
  // The template is a NUL-terminated text: a NUL would silently cut it.
  if (bytes.find('\0') != std::string::npos) {
    PrintMessage("NUL byte in page content file:%s\n", path);
    return 0;
  }
  if (bytes.size() > static_cast<size_t>(INT32_MAX - 64)) throw std::bad_alloc();
  content = DynBufAlloc(1024);
  DynBufAppend(&content, bytes.data(), static_cast<int32_t>(bytes.size()));
  return SplitContent(ctx.tail, ctx.counter);
}

int CPage::ParseContent(char* value, PageLineContext& ctx) {
  DynBufFree(content);
  content = nullptr;
  if (value[0] == '<' && value[1] == '<') {
    content = DynBufAlloc(1024);
    std::string terminator(value + 2);
    if (terminator.size() > kTerminatorMax) terminator.resize(kTerminatorMax);
    ctx.terminator = terminator;
    ctx.hereDocument = 1;
    return 1;
  }
  if (value[0] == '<') {
    PrintMessage("Syntax error at line %d\n", ctx.lineNumber);
    return 0;
  }
  return LoadContentFile(value, ctx);
}

int CPage::ParsePageLine(char* line, PageLineContext& ctx) {
  ctx.hereDocument = 0;
  const bool doubled = line[0] == '$' && line[1] == '$';
  if (doubled) {
    ++line;  // "$$name" names a parameter, never a setting
  } else if (line[0] == '$') {
    if (!CheckSettingPorts(line)) return 0;
    if (ApplyOptions(line, 1)) {
      CheckDelaySetting(line);
      return 1;
    }
  }
  // The key as written, a blank before "=" included, for the warning below.
  const std::string written(line, std::strcspn(line, "="));
  char* value = SplitKeyValue(line);
  const char* key = line;
  if (EqualsNoCase(key, "$fail")) return ParseFail(value);
  if (EqualsNoCase(key, "$exportvar")) return ParseExportVar(value);
  if (EqualsNoCase(key, "$content") || EqualsNoCase(key, "$xmlcontent")) {
    return ParseContent(value, ctx);
  }
  if (EqualsNoCase(key, "$header")) {
    return AppendLine(&headerText, 128, value);
  }
  if (EqualsNoCase(key, "$custom")) {
    return AppendLine(&customText, 1024, value);
  }
  if (!doubled && key[0] == '$') WarnNoPageKey(written.c_str(), key);
  return ParseParamValue(ctx.tail, key, value, 0, ctx.counter);
}
