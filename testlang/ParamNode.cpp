#include "testlang/ParamNode.h"

namespace {

// Moves every node that node links to out of it, so that destroying node
// destroys no other: the next piece is returned, the next parameter goes to
// *param while that slot is free, anything else (an rxname's value) onto
// pending. A plain list of parameters so never needs pending.
std::unique_ptr<ParamNode> Unlink(ParamNode& node, std::unique_ptr<ParamNode>* param,
                                  std::vector<std::unique_ptr<ParamNode>>* pending) {
  if (node.nextParam != nullptr) {
    if (*param == nullptr) {
      *param = std::move(node.nextParam);
    } else {
      pending->push_back(std::move(node.nextParam));
    }
  }
  if (auto* rxname = std::get_if<RxnameWords>(&node.words)) {
    if (rxname->value != nullptr) pending->push_back(std::move(rxname->value));
  }
  return std::move(node.nextPiece);
}

}  // namespace

std::unique_ptr<ParamNode> MakeLiteralParam(std::string name, std::string text) {
  auto node = std::make_unique<ParamNode>();
  node->name = std::move(name);
  node->words = LiteralWords{std::move(text)};
  return node;
}

ParamNode::~ParamNode() {
  // Each node below this one is unlinked before it is destroyed, so its own
  // destructor finds nothing linked: the release is a loop, never a recursion,
  // whatever the length or nesting of the chain.
  std::vector<std::unique_ptr<ParamNode>> pending;
  std::unique_ptr<ParamNode> param;
  std::unique_ptr<ParamNode> piece = Unlink(*this, &param, &pending);
  for (;;) {
    if (piece == nullptr) piece = std::move(param);
    if (piece == nullptr && !pending.empty()) {
      piece = std::move(pending.back());
      pending.pop_back();
    }
    if (piece == nullptr) break;
    std::unique_ptr<ParamNode> next = Unlink(*piece, &param, &pending);
    piece = std::move(next);  // destroys the unlinked node
  }
}
