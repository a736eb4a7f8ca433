/*
 * Destroying a rule deletes its expression and frees its template, which must come from malloc.
 */
#include "testlang/ExportVarRule.h"

#include <cstdlib>

#include "patterns/CRegex.h"

ExportVarRule::~ExportVarRule() {
  delete regex;
  std::free(tmpl);
}
