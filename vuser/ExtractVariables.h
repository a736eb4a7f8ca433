// Extraction of user variables from a response body by a page's
// "$exportvar" rules: a matching rule stores its templated value, a rule that
// does not match removes its variable.
#ifndef DULP_VUSER_EXTRACTVARIABLES_H
#define DULP_VUSER_EXTRACTVARIABLES_H

#include <cstdint>
#include <vector>

#include "foundation/CHashTable.h"
#include "patterns/RegexMatch.h"

class CRegex;
struct ExportVarRule;

// A rule whose match gave up: neither a match nor a miss.
struct GaveUpRule {
  const char* name;     // the variable, left empty
  const CRegex* regex;  // the rule's pattern
  int64_t steps;        // the work done before it gave up
};

// A rule that did not match: its variable was removed.
struct MissedRule {
  const char* name;     // the variable
  const CRegex* regex;  // the rule's pattern
};

// Longest value a rule stores; longer texts are cut.
constexpr int32_t kExportValueMax = 255;

// Writes the value of template `tmpl` into `out` (room for kExportValueMax + 1
// bytes, always NUL-terminated) from the `count` match entries of `text`:
// "$$" gives "$", "$d" the text of group d (nothing for an unset group or one
// the pattern lacks), "$" and any other character gives nothing, and a final
// "$" ends the template. Returns the value's length.
int32_t BuildExportValue(const char* tmpl, const char* text, const RegexMatch* groups,
                         int32_t count, char* out);

// Applies every rule of `rules`, in the table's walk order, to the
// NUL-terminated `text`, and stores or removes the rules' variables in
// `variables`. A rule whose match gives up stores an empty value and is
// added to `gaveUp` when one is given; a rule that does not match is added
// to `missed` when one is given.
void ApplyExportRules(CHashTable<ExportVarRule*>& rules, const char* text,
                      CStringHashTable& variables, std::vector<GaveUpRule>* gaveUp = nullptr,
                      std::vector<MissedRule>* missed = nullptr);

#endif  // DULP_VUSER_EXTRACTVARIABLES_H
