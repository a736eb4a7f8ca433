/*
 * Estimates the bytes a user's page copies, parameters and overrides take, and keeps a running
 * charge against a script memory budget. Charge takes bytes from the budget and adds them to
 * charged_. Refund gives back at most what charged_ holds, and Settle turns a before-and-after
 * pair of estimates into one of the two. The size functions walk a page: its texts, image list,
 * parameter chains (including values nested in rxname pieces, found through a work list) and
 * override map, adding a fixed allocator share for each block.
 */
#include "script/CScriptCharges.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/CHashTable.h"
#include "patterns/CRegex.h"
#include "testlang/CPage.h"
#include "testlang/ParamList.h"
#include "testlang/ParamNode.h"

namespace {

// The allocator's share of every block: its header and its rounding.
constexpr size_t kBlockBytes = 16;
// A map's bucket array holds at most two buckets per entry (it doubles when
// full).
constexpr size_t kBucketsPerEntry = 2;

// A map entry is its node, that node's block share and two bucket slots: with a 40-byte node and
// 8-byte buckets, 40 + 16 + 2 * 8 = 72.
template <typename Table>
constexpr size_t EntryBytes() {
  return sizeof(typename Table::Node) + kBlockBytes +
         kBucketsPerEntry * sizeof(typename Table::Bucket);
}

// A std::string's own block; none for a short text kept inside the string.
size_t StringBytes(const std::string& text) {
  // When a string's data lies inside the string object itself, it uses the in-object buffer and
  // has no block of its own. Otherwise the cost is capacity, plus the terminator, plus the block
  // share: capacity 30 gives 30 + 1 + 16 = 47.
  const char* data = text.data();
  const char* self = reinterpret_cast<const char*>(&text);
  if (data >= self && data < self + sizeof text) return 0;
  return text.capacity() + 1 + kBlockBytes;
}

size_t ItemsBytes(const std::vector<std::string>& items) {
  // The element array is measured by capacity, not size, because capacity is what its block holds.
  size_t bytes = items.capacity() * sizeof(std::string) + kBlockBytes;
  for (const std::string& item : items) bytes += StringBytes(item);
  return bytes;
}

size_t RegexBytes(const std::unique_ptr<CRegex>& regex) {
  // The regex object and its node array are each counted as a separate block.
  if (regex == nullptr) return 0;
  return sizeof(CRegex) + kBlockBytes +
         static_cast<size_t>(regex->nodeCount) * sizeof(RegexNode) + kBlockBytes;
}

size_t OptionalBytes(const std::optional<std::string>& text) {
  return text.has_value() ? StringBytes(*text) : 0;
}

// What a piece's record holds beyond the piece itself. An rxname piece's
// value parameter is pushed onto pending, to be measured as a parameter.
size_t WordsBytes(const ParamWords& words, std::vector<const ParamNode*>& pending) {
  return std::visit(
      ParamVisitor{
          [](const NRandWords& w) { return StringBytes(w.prefix); },
          [](const ARandWords&) { return size_t{0}; },
          [](const LRandWords& w) { return ItemsBytes(w.items); },
          [](const LiteralWords& w) { return StringBytes(w.text); },
          [](const SeqWords& w) { return StringBytes(w.prefix); },
          [](const UrlParamWords& w) { return StringBytes(w.field); },
          [](const HiddenWords& w) { return StringBytes(w.field); },
          [](const RegExpWords& w) { return RegexBytes(w.regex) + StringBytes(w.tmpl); },
          [](const FileWords& w) { return StringBytes(w.path) + OptionalBytes(w.type); },
          [&pending](const RxnameWords& w) {
            // The value is queued rather than measured here, so nested values go through
            // ParamBytes' loop instead of recursion.
            if (w.value != nullptr) pending.push_back(w.value.get());
            return RegexBytes(w.regex) + StringBytes(w.nameTemplate);
          },
          [](const VarWords& w) { return StringBytes(w.name) + OptionalBytes(w.defaultText); },
          [](const ClidWords& w) { return StringBytes(w.prefix) + StringBytes(w.suffix); },
          [](const ListWords& w) { return ItemsBytes(w.items); },
      },
      words);
}

}  // namespace

CScriptCharges::CScriptCharges() {
  platform::ScriptMemoryBudget* installed = platform::ThreadScriptMemoryBudget();
  // The budget installed for the thread is used when there is one; otherwise the object's own
  // budget is used.
  budget_ = installed != nullptr ? installed : &own_;
}

void CScriptCharges::Charge(size_t bytes) {
  // The throw comes before charged_ changes, so a refused charge records nothing.
  if (!budget_->Take(bytes)) throw std::bad_alloc();
  charged_ += bytes;
}

void CScriptCharges::Refund(size_t bytes) {
  // The clamp keeps charged_ from going below zero and the budget from getting back more than was
  // taken here.
  if (bytes > charged_) bytes = charged_;
  budget_->Give(bytes);
  charged_ -= bytes;
}

void CScriptCharges::Settle(size_t before, size_t after) {
  // Equal sizes take the refund branch with zero bytes.
  if (after > before) {
    Charge(after - before);
  } else {
    Refund(before - after);
  }
}

size_t CScriptCharges::TextBytes(const char* text) {
  // For example, "abc" costs 3 + 1 + 16 = 20 bytes; a null text costs 0.
  return text != nullptr ? std::strlen(text) + 1 + kBlockBytes : 0;
}

size_t CScriptCharges::OverrideBytes(const char* name, const char* value) {
  return EntryBytes<CStringHashTable>() + TextBytes(name) + TextBytes(value);
}

size_t CScriptCharges::ParamBytes(const ParamNode& param) {
  size_t bytes = 0;
  // The work list starts with this parameter; rxname pieces may add their values to it.
  std::vector<const ParamNode*> pending{&param};
  while (!pending.empty()) {
    const ParamNode* piece = pending.back();
    pending.pop_back();
    // A parameter's pieces, each with what it holds.
    for (; piece != nullptr; piece = piece->nextPiece.get()) {
      bytes += sizeof(ParamNode) + kBlockBytes + StringBytes(piece->name);
      bytes += WordsBytes(piece->words, pending);
    }
  }
  return bytes;
}

size_t CScriptCharges::ListBytes(const CPage& page) {
  size_t bytes = TextBytes(page.uri) + TextBytes(page.server);
  bytes += page.images.capacity() * sizeof(char*);
  for (const char* url : page.images) bytes += TextBytes(url);
  // Local parameters are chained through nextParam, and each one is measured with all its pieces.
  for (const ParamNode* p = page.localParams.get(); p != nullptr; p = p->nextParam.get()) {
    bytes += ParamBytes(*p);
  }
  if (page.overrides != nullptr) {
    // Each override entry is measured as OverrideBytes measures it, so the amount charged when it
    // is added matches the amount refunded when it is removed.
    page.overrides->StartWalk();
    while (const auto* node = page.overrides->WalkNext()) {
      bytes += OverrideBytes(node->key, node->value);
    }
  }
  return bytes;
}

size_t CScriptCharges::PageCopyBytes(const char* name, const CPage& page) {
  // The page's map entry, the key name, the page's own name, its ParamList block with its share,
  // and everything ListBytes counts.
  return EntryBytes<CHashTable<CPage>>() + TextBytes(name) + TextBytes(page.name) +
         sizeof(ParamList) + kBlockBytes + ListBytes(page);
}
