/*
 * Reads the settings dulp needs from a test text without running it. OutlineReader walks the lines
 * section by section, replaces $gvar calls from the given variables, follows includes recursively,
 * and hands general keys to TestOutline::TakeOption. Read drives one reader over the host text.
 * ApplySettings feeds "key=value" settings through the same TakeOption, so a later value replaces
 * an earlier one. TestLineOf and CommandLineVariables are helpers beside it.
 */
#include "host/TestOutline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// As deep as the engine lets includes nest.
constexpr int kMaxIncludeDepth = 64;

enum class Section { kGeneral, kIncludes, kScript, kOther };

constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  // Both strings must end together: "gen" against "general" fails.
  return i == a.size() && b[i] == '\0';
}

size_t FindGvarCall(const std::string& line, size_t from) {
  static const char kCall[] = "$gvar(";
  // Six is the length of "$gvar(". The match ignores case, so "$GVAR(" counts too.
  for (size_t i = from; i + 6 <= line.size(); ++i) {
    if (EqualsNoCase(line.substr(i, 6), kCall)) return i;
  }
  return std::string::npos;
}

bool ReadFile(const std::string& path, std::string* text) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

class OutlineReader {
 public:
  OutlineReader(const Variables& variables, TestOutline* outline)
      : variables_(variables), outline_(outline) {}

  // One text (the host's, or an included file's) with its own sections; a
  // UTF-8 byte order mark in front is read past.
  void ReadText(const char* text, int depth) {
    Section section = Section::kGeneral;
    const char* p = text;
    if (std::strncmp(p, kUtf8Bom, sizeof kUtf8Bom - 1) == 0) p += sizeof kUtf8Bom - 1;
    while (*p != '\0') {
      const char* start = p;
      while (*p != '\0' && *p != '\r' && *p != '\n') ++p;
      std::string line(start, p);
      if (*p == '\r') ++p;
      if (*p == '\n') ++p;
      while (!line.empty() && static_cast<unsigned char>(line.back()) < 32) line.pop_back();
      const size_t lead = line.find_first_not_of(" \t");
      // Blank lines, and lines that start with ";" after their indentation, are skipped before
      // substitution.
      if (lead == std::string::npos || line[lead] == ';') continue;
      line.erase(0, lead);
      Substitute(line);
      // Inside [script] a "[" line is script text. Only the endofscript line leaves the section,
      // and it is compared after substitution and trimming.
      if (section != Section::kScript && line[0] == '[') {
        section = SectionOf(line);
        continue;
      }
      switch (section) {
        case Section::kGeneral: GeneralLine(line); break;
        case Section::kIncludes: Include(line, depth); break;
        case Section::kScript:
          if (line == outline_->endofscript) {
            section = Section::kGeneral;
          } else {
            outline_->hasScriptSection = true;
          }
          break;
        case Section::kOther: break;
      }
    }
  }

 private:
  // Replaces the "$gvar(" calls as the engine does and notes their names.
  void Substitute(std::string& line) {
    std::string out;
    size_t done = 0;
    for (size_t call = FindGvarCall(line, 0); call != std::string::npos;
         call = FindGvarCall(line, done)) {
      out.append(line, done, call - done);
      const size_t nameStart = call + 6;
      const size_t nameEnd = line.find_first_of(",)", nameStart);
      // A call with no "," or ")" after its name leaves the line unsubstituted. The names of
      // earlier calls on it stay recorded.
      if (nameEnd == std::string::npos) return;  // the engine refuses such a line
      size_t callEnd = nameEnd + 1;
      std::string fallback;
      if (line[nameEnd] == ',') {
        const size_t close = line.find(')', nameEnd + 1);
        const size_t end = close != std::string::npos ? close : line.size();
        // With a fallback, "$gvar(h,x)" gives the value of h, or "x" when h is not set. Without a
        // ")", the fallback runs to the end of the line.
        fallback = line.substr(nameEnd + 1, end - nameEnd - 1);
        callEnd = close != std::string::npos ? close + 1 : line.size();
      }
      const std::string name = line.substr(nameStart, nameEnd - nameStart);
      outline_->variablesRead.insert(name);
      auto found = variables_.find(name);
      out += found != variables_.end() ? found->second : fallback;
      done = callEnd;
    }
    out.append(line, done, std::string::npos);
    line.swap(out);
  }

  static Section SectionOf(const std::string& line) {
    const std::string name =
        line.size() >= 2 && line.back() == ']' ? line.substr(1, line.size() - 2) : line;
    if (EqualsNoCase(name, "general")) return Section::kGeneral;
    if (EqualsNoCase(name, "includes")) return Section::kIncludes;
    if (EqualsNoCase(name, "script")) return Section::kScript;
    return Section::kOther;  // the sequences, [header] and the pages
  }

  // "key=value" with the key lower-cased and without its trailing blanks.
  void GeneralLine(const std::string& line) {
    const size_t eq = line.find('=');
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    for (char& c : key) c = Lower(c);
    const std::string value = eq != std::string::npos ? line.substr(eq + 1) : std::string();
    outline_->TakeOption(key, value);
  }

  void Include(const std::string& path, int depth) {
    std::string text;
    // Depth 0 is the host text, so at most 64 nested includes are read. A deeper one, or a file
    // that cannot be read, marks the outline incomplete and is skipped.
    if (depth >= kMaxIncludeDepth || !ReadFile(path, &text)) {
      outline_->complete = false;
      return;
    }
    ReadText(text.c_str(), depth + 1);
  }

  const Variables& variables_;
  TestOutline* outline_;
};

}  // namespace

TestOutline TestOutline::Read(const std::string& text, const Variables& variables) {
  TestOutline outline;
  OutlineReader(variables, &outline).ReadText(text.c_str(), 0);
  return outline;
}

void TestOutline::ApplySettings(const std::vector<const char*>& settings) {
  for (const char* setting : settings) {
    const char* eq = std::strchr(setting, '=');
    // Keys are taken as given, neither lower-cased nor trimmed, so only exact keys such as
    // "logdir" match.
    if (eq != nullptr) TakeOption(std::string(setting, eq), eq + 1);
  }
}

void TestOutline::TakeOption(const std::string& key, const std::string& value) {
  if (key == "scriptfile" || key == "script") scriptfile = value;
  if (key == "endofscript") endofscript = value;
  if (key == "reportdir") reportdir = value;
  if (key == "logdir") logdir = value;
  if (key == "log") log = value;
}

// Only a leading nonzero integer turns logging on: "1" and "2x" do, while "yes" and an empty value
// do not.
bool TestOutline::LogOn() const { return std::strtol(log.c_str(), nullptr, 10) != 0; }

int TestLineOf(const std::string& text, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if ((text[i] == '\r' && !crlf) || text[i] == '\n') ++line;
  }
  return line;
}

Variables CommandLineVariables(const std::vector<std::string>& variableArgs) {
  Variables variables;
  for (const std::string& arg : variableArgs) {
    const size_t eq = arg.find('=');
    // Only "-name=value" or "/name=value" count. "-host=a=b" sets host to "a=b".
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/') || eq == std::string::npos) continue;
    variables[arg.substr(1, eq - 1)] = arg.substr(eq + 1);
  }
  return variables;
}
