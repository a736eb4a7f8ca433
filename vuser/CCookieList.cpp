/*
 * Keeps a user's cookies as a singly linked list in order of first setting, with a hash index from
 * name to node. Store updates the node the index finds or appends one at the tail, and past
 * kMaxCookies drops the head; Delete and MarkSecure only change a found node.
 */
#include "vuser/CCookieList.h"

#include <memory>
#include <optional>
#include <string>

void CCookieList::Store(std::string_view name, std::string_view value) {
  auto found = index_.find(name);
  if (found != index_.end()) {
    // A cookie that a server sets again and again keeps its storage.
    found->second->secure = false;
    std::optional<std::string>& old = found->second->value;
    if (old) {
      old->assign(value);
    } else {
      old.emplace(value);
    }
    return;
  }
  auto node = std::make_unique<CookieNode>();
  node->name.assign(name);
  node->value.emplace(value);
  // The key views node->name, whose buffer stays where it is when the unique_ptr releases the
  // node, so the key lives as long as the node.
  index_.emplace(std::string_view(node->name), node.get());
  CookieNode* added = node.release();
  if (tail_ != nullptr) {
    tail_->next = added;
  } else {
    head_ = added;
  }
  tail_ = added;
  ++count_;
  // A deleted cookie still holds a node and counts here; appends add one at a time, so one drop
  // brings count_ back to kMaxCookies.
  if (count_ > kMaxCookies) DropOldest();
}

void CCookieList::Delete(std::string_view name) {
  auto found = index_.find(name);
  if (found != index_.end()) found->second->value.reset();
}

void CCookieList::MarkSecure(std::string_view name) {
  auto found = index_.find(name);
  if (found != index_.end()) found->second->secure = true;
}

void CCookieList::DropOldest() {
  CookieNode* oldest = head_;
  // The index entry goes before the node is freed, since its key is a view into the node's name.
  index_.erase(std::string_view(oldest->name));
  head_ = oldest->next;
  if (head_ == nullptr) tail_ = nullptr;
  --count_;
  delete oldest;
}

void CCookieList::Clear() {
  index_.clear();
  while (head_ != nullptr) {
    CookieNode* next = head_->next;
    delete head_;
    head_ = next;
  }
  tail_ = nullptr;
  count_ = 0;
}
