#include "testlang/ParamNode.h"

#include <cstdlib>
#include <vector>

#include "patterns/CRegex.h"

namespace {

void FreeItems(char** items, int32_t count) {
  if (items == nullptr) return;
  for (int32_t i = 0; i < count; ++i) std::free(items[i]);
  delete[] items;
}

// Releases what one piece owns by its kind, not the piece itself. An rxname's
// value chain is handed back through pending instead of being freed here.
void FreePieceWords(ParamNode* p, std::vector<ParamNode*>& pending) {
  switch (p->kind) {
    case kParamNRand:
      std::free(p->c.text);
      break;
    case kParamLRand:
      FreeItems(p->b.items, p->a.n);
      break;
    case kParamList:
      FreeItems(p->b.items, p->c.n);
      break;
    case kParamLiteral:
    case kParamUrlParam:
    case kParamHidden:
      std::free(p->a.text);
      break;
    case kParamSeq:
      std::free(p->e);
      break;
    case kParamRegExp:
      delete p->a.regex;
      std::free(p->b.text);
      break;
    case kParamFile:
    case kParamVar:
    case kParamClid:
      std::free(p->a.text);
      std::free(p->b.text);
      break;
    case kParamRxname:
      delete p->a.regex;
      std::free(p->b.text);
      if (p->c.node != nullptr) pending.push_back(p->c.node);
      break;
    default:  // ARand owns nothing
      break;
  }
}

}  // namespace

void FreeParamChain(ParamNode* node) {
  // Iterative over both links and over nested rxname values, so no input can
  // make the release exhaust the stack.
  std::vector<ParamNode*> pending;
  while (node != nullptr) {
    ParamNode* nextParam = node->nextParam;
    ParamNode* piece = node;
    while (piece != nullptr) {
      ParamNode* nextPiece = piece->nextPiece;
      std::free(piece->name);
      FreePieceWords(piece, pending);
      delete piece;
      piece = nextPiece;
    }
    node = nextParam;
    if (node == nullptr && !pending.empty()) {
      node = pending.back();
      pending.pop_back();
    }
  }
}
