/*
 * Keeps the chain of nodes, both end pointers and the count in step through insertion and removal.
 * Where a node has no neighbour on one side, head_ or tail_ takes the place of that neighbour's
 * link, so one assignment serves inner and end nodes alike. Insertions obtain their node before
 * touching a link, which is why a failed allocation leaves the list as it was.
 */
#include "support/linked_list.h"

#include <new>

#include "support/heap.h"

namespace signpost {

LinkedList::~LinkedList() { RemoveAll(); }

ListNode* LinkedList::RemoveAt(ListNode* node) {
  if (!node) return nullptr;
  // Worked out before the node is freed, since both links are read from it.
  ListNode* answer = node->next ? node->next : node->previous;
  (node->previous ? node->previous->next : head_) = node->next;
  (node->next ? node->next->previous : tail_) = node->previous;
  HeapFree(node);
  --count_;
  return answer;
}

ListNode* LinkedList::InsertBefore(ListNode* position, uintptr_t value) {
  // Stays null when the list is empty, which selects the first-node branch below.
  if (!position) position = head_;
  ListNode* node = NewNode(value);
  if (!node) return nullptr;
  if (!position) {
    head_ = tail_ = node;
  } else {
    // Must run before position's back link is overwritten below, or the old neighbour would be
    // lost.
    node->previous = position->previous;
    node->next = position;
    (position->previous ? position->previous->next : head_) = node;
    position->previous = node;
  }
  ++count_;
  return node;
}

ListNode* LinkedList::InsertAfter(ListNode* position, uintptr_t value) {
  if (!position) position = tail_;
  ListNode* node = NewNode(value);
  if (!node) return nullptr;
  if (!position) {
    head_ = tail_ = node;
  } else {
    node->next = position->next;
    node->previous = position;
    (position->next ? position->next->previous : tail_) = node;
    position->next = node;
  }
  ++count_;
  return node;
}

ListNode* LinkedList::Find(uintptr_t value, ListNode* start) const {
  for (ListNode* node = start ? start : head_; node; node = node->next) {
    if (node->value == value) return node;
  }
  return nullptr;
}

void LinkedList::RemoveAll() {
  while (head_) {
    ListNode* next = head_->next;
    HeapFree(head_);
    head_ = next;
    --count_;
  }
  // The loop advances only head_, so tail_ would otherwise still point at a freed node.
  tail_ = nullptr;
}

bool LinkedList::IsConsistent() const {
  if (count_ < 0 || (head_ == nullptr) != (tail_ == nullptr)) return false;
  if (!head_) return count_ == 0;
  return count_ > 1 || (count_ == 1 && head_ == tail_);
}

LinkedList::Iterator LinkedList::Insert(Iterator position, uintptr_t value) {
  // end() holds a null node, which InsertBefore would take to mean the head, so appending goes
  // through InsertAfter.
  ListNode* node =
      position.Node() ? InsertBefore(position.Node(), value) : InsertAfter(nullptr, value);
  return Iterator(node);
}

LinkedList::Iterator LinkedList::Erase(Iterator position) {
  ListNode* next = position.Node() ? position.Node()->next : nullptr;
  (void)RemoveAt(position.Node());  // Its answer may be the previous node; iterators move on.
  return Iterator(next);
}

ListNode* LinkedList::NewNode(uintptr_t value) {
  void* block = HeapAllocate(sizeof(ListNode));
  return block ? new (block) ListNode{nullptr, nullptr, value} : nullptr;
}

}  // namespace signpost
