// ExportVarRule: one "$exportvar" rule of a page, a compiled expression and
// the template of the value it stores in a user variable.
//
// The rules belong to the page definition; every copy's map refers to the
// same objects read-only.
#ifndef DULP_TESTLANG_EXPORTVARRULE_H
#define DULP_TESTLANG_EXPORTVARRULE_H

class CRegex;

struct ExportVarRule {
  CRegex* regex = nullptr;  // owned
  char* tmpl = nullptr;     // owned

  ExportVarRule(CRegex* r, char* t) : regex(r), tmpl(t) {}
  ~ExportVarRule();
  ExportVarRule(const ExportVarRule&) = delete;
  ExportVarRule& operator=(const ExportVarRule&) = delete;
};

#endif  // DULP_TESTLANG_EXPORTVARRULE_H
