// The CTestSet members that work on pages and sequence lists.
#include "engine/CTestSet.h"
#include "testlang/CPage.h"
#include "testlang/SequenceItem.h"

CPageMap::CPageMap() = default;
CPageMap::~CPageMap() { FreeBuckets(); }

void CTestSet::FreeSequences() {
  FreeSequenceList(initSeq);
  FreeSequenceList(testSeq);
  FreeSequenceList(finalSeq);
}

void CTestSet::FreeHeaderLines() { FreeSequenceList(headerLines); }

void CTestSet::FreePages() {
  // Every owner releases a page's strings before the page is destroyed.
  pages.StartWalk();
  while (auto* node = pages.WalkNext()) node->value.FreeStrings();
  pages.FreeBuckets();
}

void CTestSet::SetPageDelays(int32_t oldDelay, int32_t newDelay) {
  pages.StartWalk();
  while (auto* node = pages.WalkNext()) {
    if (node->value.delay == oldDelay) node->value.delay = newDelay;
  }
}
