// The test set's constructor and destructor, and SetOption: they live with
// the pages because a test set holds its page definitions by value and the
// pseudo-key "rate" retunes the pages' think times.
#include <strings.h>

#include "engine/CTestSet.h"
#include "foundation/DynBuf.h"
#include "testlang/CPage.h"

CTestSet::CTestSet() {
  CopyDefaultTexts();
  BuildOptionTable();
}

CTestSet::~CTestSet() {
  // The run data first, with the virtual users and their thread handles:
  // the users' page copies refer to the page definitions released below.
  runData.reset();
  FreeHeaderLines();
  DynBufFree(scriptText);
  scriptText = nullptr;
  DeleteOptionDescriptors();
  FreePages();
  gvars.FreeBuckets();
  options.FreeBuckets();
  FreeSequences();
}

int CTestSet::SetOption(const char* key, const char* value) {
  const int32_t oldDelay = delay;
  if (!SetOptionField(key, value)) return 0;
  if (strcasecmp(key, "rate") == 0) SetPageDelays(oldDelay, delay);
  return 1;
}
