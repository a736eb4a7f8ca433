#include "host/ScriptErrorTally.h"

#include <cstring>

namespace {

// The label the engine's scripting host puts in front of every error.
constexpr char kLabel[] = "Script Error:";
// The line that follows the Script Error line of a script that its engine
// cannot compile.
constexpr char kNotParsed[] = "the script cannot be parsed";

}  // namespace

bool ScriptErrorTally::IsScriptError(const char* text) {
  return text != nullptr && (std::strncmp(text, kLabel, sizeof kLabel - 1) == 0 ||
                             std::strcmp(text, kNotParsed) == 0);
}

void ScriptErrorTally::Add(const char* text, std::thread::id user) {
  if (std::strcmp(text, kNotParsed) == 0) {
    unparsed_ = true;
    return;
  }
  auto [at, added] = index_.emplace(text, entries_.size());
  if (added) entries_.push_back(Entry{text, {}});
  entries_[at->second].users.insert(user);
}

std::vector<std::string> ScriptErrorTally::Lines(const std::string& scriptName) const {
  std::vector<std::string> lines;
  for (const Entry& entry : entries_) {
    const size_t users = entry.users.size();
    std::string line = scriptName.empty() ? entry.text : scriptName + ": " + entry.text;
    line += " (" + std::to_string(users) + (users == 1 ? " user)" : " users)");
    lines.push_back(line);
  }
  return lines;
}
