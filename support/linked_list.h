#pragma once
// LinkedList: a doubly linked list of pointer-sized values that it does not own (the
// resolver's pending queue and listener list hold object pointers in it).
//
// Nodes come from the support heap; an insertion that cannot get one answers null (or
// end()) and changes nothing. A node pointer stays valid until its node is removed. Methods
// that take a node require one of this list's nodes. No locking.

#include <cstdint>

namespace signpost {

struct ListNode {
  ListNode* previous;
  ListNode* next;
  uintptr_t value;
};

class LinkedList {
 public:
  class Iterator {
   public:
    explicit Iterator(ListNode* node) : node_(node) {}
    uintptr_t& operator*() const { return node_->value; }
    Iterator& operator++() {
      node_ = node_->next;
      return *this;
    }
    bool operator==(const Iterator& other) const { return node_ == other.node_; }
    bool operator!=(const Iterator& other) const { return node_ != other.node_; }
    ListNode* Node() const { return node_; }

   private:
    ListNode* node_;
  };

  LinkedList() = default;
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;
  // Frees every node (RemoveAll).
  virtual ~LinkedList();

  // Unlinks and frees the node; answers the next node, or the previous one when it was the
  // tail. Null for a null node.
  virtual ListNode* RemoveAt(ListNode* node);
  // Links a new node before `position` (null: the head) and answers it.
  virtual ListNode* InsertBefore(ListNode* position, uintptr_t value);
  // Links a new node after `position` (null: the tail, so this appends) and answers it.
  virtual ListNode* InsertAfter(ListNode* position, uintptr_t value);
  // The first node from `start` itself (null: the head) whose value equals, or null.
  virtual ListNode* Find(uintptr_t value, ListNode* start = nullptr) const;

  void RemoveAll();

  ListNode* Head() const { return head_; }
  ListNode* Tail() const { return tail_; }
  int32_t Count() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  // Head and tail both null with count 0, or both set with a count of at least 1; one node
  // means head equals tail.
  bool IsConsistent() const;

  Iterator begin() const { return Iterator(head_); }
  Iterator end() const { return Iterator(nullptr); }
  // Inserts before `position` (end(): appends); the new node, or end() without memory.
  Iterator Insert(Iterator position, uintptr_t value);
  // Removes the node at `position`; the node that followed it, or end().
  Iterator Erase(Iterator position);

 private:
  ListNode* NewNode(uintptr_t value);

  int32_t count_ = 0;
  ListNode* head_ = nullptr;
  ListNode* tail_ = nullptr;
};

}  // namespace signpost
