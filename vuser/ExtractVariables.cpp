#include "vuser/ExtractVariables.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/PrintableText.h"
#include "patterns/CRegex.h"
#include "testlang/CPage.h"
#include "testlang/ExportVarRule.h"
#include "vuser/CSession.h"
#include "vuser/FailureNotice.h"

namespace {

// Room for the whole match and nine groups.
constexpr int32_t kGroups = 10;

// Appends at most what still fits below kExportValueMax.
void AppendCut(char* out, int32_t& length, const char* bytes, int32_t n) {
  const int32_t room = kExportValueMax - length;
  if (n > room) n = room;
  if (n <= 0) return;
  std::memcpy(out + length, bytes, static_cast<size_t>(n));
  length += n;
}

// Stores a copy of value under name, replacing an older value. A copy that
// cannot be made leaves the variable out rather than storing a hole.
void StoreVariable(CStringHashTable& variables, const char* name, const char* value) {
  char* copy = strdup(value);
  if (copy == nullptr) {
    variables.Remove(name);
    return;
  }
  char** slot = variables.FindOrAdd(name);
  std::free(*slot);
  *slot = copy;
}

// Adds a rule that gave up or missed to the caller's list. Without memory
// for it the rule goes unnamed; its variable is what it is all the same.
template <typename Rule>
void NoteRule(std::vector<Rule>* list, const Rule& rule) {
  if (list == nullptr) return;
  try {
    list->push_back(rule);
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

int32_t BuildExportValue(const char* tmpl, const char* text, const RegexMatch* groups,
                         int32_t count, char* out) {
  int32_t length = 0;
  for (const char* p = tmpl; *p != '\0' && length < kExportValueMax; ++p) {
    if (*p != '$') {
      out[length++] = *p;
      continue;
    }
    const char next = p[1];
    if (next == '\0') break;  // a final "$" ends the template
    ++p;
    if (next == '$') {
      out[length++] = '$';
    } else if (next >= '0' && next <= '9') {
      const int32_t g = next - '0';
      if (g < count && groups[g].start >= 0 && groups[g].end >= groups[g].start) {
        AppendCut(out, length, text + groups[g].start, groups[g].end - groups[g].start);
      }
    }
    // "$" with any other character: both are dropped.
  }
  out[length] = '\0';
  return length;
}

void ApplyExportRules(CHashTable<ExportVarRule*>& rules, const char* text,
                      CStringHashTable& variables, std::vector<GaveUpRule>* gaveUp,
                      std::vector<MissedRule>* missed) {
  const char* subject = text != nullptr ? text : "";
  const size_t length = std::strlen(subject);
  rules.StartWalk();
  while (auto* node = rules.WalkNext()) {
    const ExportVarRule* rule = node->value;
    if (node->key == nullptr || rule == nullptr || rule->regex == nullptr) continue;
    RegexMatch groups[kGroups];
    int32_t count = kGroups;
    RegexMatchReport report;
    const bool matched = rule->regex->Match(subject, length, groups, &count, &report) != 0;
    if (report.error == kRegexGaveUp) {
      StoreVariable(variables, node->key, "");
      NoteRule(gaveUp, GaveUpRule{node->key, rule->regex, report.steps});
      continue;
    }
    if (!matched) {
      variables.Remove(node->key);
      NoteRule(missed, MissedRule{node->key, rule->regex});
      continue;
    }
    char value[kExportValueMax + 1];
    BuildExportValue(rule->tmpl != nullptr ? rule->tmpl : "", subject, groups, count, value);
    StoreVariable(variables, node->key, value);
  }
}

void CSession::ExtractVariables(CPage* page, const char* text) {
  if (page == nullptr || page->exportVars == nullptr) return;
  std::vector<GaveUpRule> gaveUp;
  std::vector<MissedRule> missed;
  ApplyExportRules(*page->exportVars, text, variables, &gaveUp, &missed);
  try {
    for (const GaveUpRule& rule : gaveUp) {
      NoticeGaveUpMatch(*this, std::string("the extraction of '") + rule.name + "' by",
                        *rule.regex, rule.steps, ", its variable is left empty");
    }
    for (const MissedRule& rule : missed) {
      NoticeFoundNothing(*this, rule.name, PrintableText(rule.regex->source),
                         "its variable is removed");
    }
  } catch (const std::bad_alloc&) {
    // Without memory for the notice the rules stay unnamed; the variables
    // are empty all the same.
  }
}
