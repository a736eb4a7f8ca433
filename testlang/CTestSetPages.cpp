// The CTestSet members that work on pages and sequence lists.
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/CTestSet.h"
#include "testlang/CPage.h"
#include "testlang/ParseHelpers.h"
#include "testlang/SequenceItem.h"

namespace {

// The options that a page takes from [general] when it is defined, with
// the bit that marks a page's own setting of them.
struct InheritedOption {
  const char* key;
  CPage::OwnSetting own;
};
constexpr InheritedOption kInheritedOptions[] = {
    {"uri", CPage::kOwnUri},           {"method", CPage::kOwnMethod},
    {"delay", CPage::kOwnDelay},       {"keepalive", CPage::kOwnKeepalive},
    {"port", CPage::kOwnPort},
};

// Gives the page the test set's value of one inherited option.
void TakeInherited(const CTestSet& set, CPage::OwnSetting which, CPage& page) {
  switch (which) {
    case CPage::kOwnUri: {
      char* copy = CopyText(set.uri);
      std::free(page.uri);
      page.uri = copy;
      break;
    }
    case CPage::kOwnMethod: page.method = set.method; break;
    case CPage::kOwnDelay: page.delay = set.delay; break;
    case CPage::kOwnKeepalive: page.keepalive = set.keepalive; break;
    case CPage::kOwnPort: page.port = set.port; break;
  }
}

}  // namespace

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

int CTestSet::SetGeneralOption(const char* key, const char* value) {
  if (SetOption(key, value) == 0) return 0;
  for (const InheritedOption& option : kInheritedOptions) {
    if (std::strcmp(key, option.key) != 0) continue;
    try {
      pages.StartWalk();
      while (auto* node = pages.WalkNext()) {
        CPage& page = node->value;
        if ((page.ownDefaults & option.own) == 0) TakeInherited(*this, option.own, page);
      }
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  return 1;
}
