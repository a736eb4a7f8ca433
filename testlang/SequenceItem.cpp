/*
 * Builds, frees and walks singly linked sequence and header lines. An append copies the whole line
 * into a fresh item before touching the list, so a failed copy leaves the list as it was.
 */
#include "testlang/SequenceItem.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "testlang/ParseHelpers.h"

void AppendSequenceItem(SequenceItem*& head, SequenceItem*& tail, const char* text, int split) {
  // The line is made whole before anything is freed or linked.
  std::unique_ptr<SequenceItem> item(new SequenceItem());
  const char* paren = split ? std::strchr(text, '(') : nullptr;
  if (paren != nullptr) {
    item->text = CopyBytes(text, static_cast<size_t>(paren - text));
    try {
      item->args = CopyText(paren + 1);
    } catch (...) {
      std::free(item->text);
      throw;
    }
  } else {
    item->text = CopyText(text);
  }
  if (tail == nullptr) {
    // An empty tail restarts the list: lines still reachable from head are freed before the new
    // line replaces them.
    FreeSequenceList(head);
    head = item.release();
    tail = head;
  } else {
    tail->next = item.release();
    tail = tail->next;
  }
}

void FreeSequenceList(SequenceItem*& head) {
  SequenceItem* item = head;
  while (item != nullptr) {
    SequenceItem* next = item->next;
    std::free(item->text);
    std::free(item->args);
    delete item;
    item = next;
  }
  head = nullptr;
}

SequenceItem* LastSequenceItem(SequenceItem* head) {
  if (head == nullptr) return nullptr;
  while (head->next != nullptr) head = head->next;
  return head;
}
