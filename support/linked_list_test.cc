/*
 * Exercises the list through both its node pointers and its iterators. After a change, the tests
 * mostly hand the expected values to ExpectList, which walks the chain in both directions and
 * compares the count as well, so a link mended on one side only is noticed. Node pointers kept
 * from earlier insertions serve as positions and as expected answers. The last test makes
 * allocation fail and expects the list to be untouched.
 */
#include "support/linked_list.h"

#include <vector>

#include "gtest/gtest.h"
#include "support/failing_heap.h"

namespace signpost {
namespace {

std::vector<uintptr_t> Values(const LinkedList& list) {
  std::vector<uintptr_t> values;
  for (uintptr_t value : list) values.push_back(value);
  return values;
}

// Values walked from the tail, to check the back links too.
std::vector<uintptr_t> ValuesBackwards(const LinkedList& list) {
  std::vector<uintptr_t> values;
  for (ListNode* node = list.Tail(); node; node = node->previous) {
    // Inserting at the front undoes the backward walk, so the result compares directly with the
    // same expected values as the forward one.
    values.insert(values.begin(), node->value);
  }
  return values;
}

// Both walks are needed because IsConsistent looks only at the ends and the count, not at the
// links between nodes.
void ExpectList(const LinkedList& list, const std::vector<uintptr_t>& values) {
  EXPECT_EQ(Values(list), values);
  EXPECT_EQ(ValuesBackwards(list), values);
  EXPECT_EQ(list.Count(), static_cast<int32_t>(values.size()));
  EXPECT_TRUE(list.IsConsistent());
}

TEST(LinkedListTest, InsertAfterNoneAppendsAndInsertBeforeNonePrepends) {
  LinkedList list;
  ListNode* only = list.InsertAfter(nullptr, 1);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(list.Head(), only);
  EXPECT_EQ(list.Tail(), only);
  list.InsertAfter(nullptr, 2);
  list.InsertBefore(nullptr, 0);
  ExpectList(list, {0, 1, 2});
  // The node of 1 is now an inner one, so these two calls have to relink a neighbour on each side
  // instead of moving head or tail.
  list.InsertBefore(only, 7);
  list.InsertAfter(only, 8);
  ExpectList(list, {0, 7, 1, 8, 2});
  list.InsertBefore(list.Head(), 9);
  list.InsertAfter(list.Tail(), 10);
  ExpectList(list, {9, 0, 7, 1, 8, 2, 10});
}

TEST(LinkedListTest, RemoveAtGivesTheNextNodeOrElseThePrevious) {
  struct Case {
    const char* name;
    int removed;  // index of the node to remove in {1, 2, 3}
    int answer;   // index, in the list before removal, of the node answered
    std::vector<uintptr_t> left;
  } cases[] = {
      {"head", 0, 1, {2, 3}},
      {"middle", 1, 2, {1, 3}},
      {"tail", 2, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkedList list;
    std::vector<ListNode*> nodes;
    // Node i holds the value i + 1, so removing index 2 takes out 3 and should answer index 1, the
    // node of 2.
    for (uintptr_t v : {1, 2, 3}) nodes.push_back(list.InsertAfter(nullptr, v));
    EXPECT_EQ(list.RemoveAt(nodes[c.removed]), nodes[c.answer]);
    ExpectList(list, c.left);
  }
  LinkedList two;
  ListNode* head = two.InsertAfter(nullptr, 1);
  // Removes the tail of a two-node list, which answers the head; removing that last node then
  // leaves no neighbour to answer.
  EXPECT_EQ(two.RemoveAt(two.InsertAfter(nullptr, 2)), head);
  EXPECT_EQ(two.RemoveAt(head), nullptr);
  ExpectList(two, {});
  EXPECT_EQ(two.RemoveAt(nullptr), nullptr);
}

TEST(LinkedListTest, FindComparesTheStartNodeFirst) {
  LinkedList list;
  ListNode* first = list.InsertAfter(nullptr, 5);
  list.InsertAfter(nullptr, 6);
  ListNode* second = list.InsertAfter(nullptr, 5);
  EXPECT_EQ(list.Find(5), first);
  EXPECT_EQ(list.Find(5, first), first);
  // Starting one past the first 5 skips it, so the search reaches the second 5 at the tail.
  EXPECT_EQ(list.Find(5, first->next), second);
  EXPECT_EQ(list.Find(6, second), nullptr);
  EXPECT_EQ(list.Find(7), nullptr);
}

TEST(LinkedListTest, IteratorEraseGivesTheFollowingNode) {
  LinkedList list;
  for (uintptr_t v : {1, 2, 3, 4}) list.InsertAfter(nullptr, v);
  for (auto it = list.begin(); it != list.end();) {
    // Erase already answers the following node, so only the branch that keeps a value steps
    // forward. Erasing 4, the tail, gives end() and stops the loop.
    it = (*it % 2 == 0) ? list.Erase(it) : ++it;
  }
  ExpectList(list, {1, 3});
  EXPECT_TRUE(list.Erase(LinkedList::Iterator(list.Tail())) == list.end());
  ExpectList(list, {1});
}

TEST(LinkedListTest, IteratorInsertGoesBeforeThePositionAndEndAppends) {
  LinkedList list;
  auto three = list.Insert(list.end(), 3);
  EXPECT_EQ(*three, 3u);
  auto front = list.Insert(list.begin(), 1);
  EXPECT_EQ(front.Node(), list.Head());
  // The iterator to 3 is still usable after the insertion at the front, because inserting does not
  // move existing nodes.
  list.Insert(three, 2);
  list.Insert(list.end(), 4);
  ExpectList(list, {1, 2, 3, 4});
}

TEST(LinkedListTest, RemoveAllEmptiesTheList) {
  LinkedList list;
  for (uintptr_t v : {1, 2, 3}) list.InsertAfter(nullptr, v);
  list.RemoveAll();
  ExpectList(list, {});
  EXPECT_EQ(list.Head(), nullptr);
  EXPECT_EQ(list.Tail(), nullptr);
  // Appending again shows that the emptied list has no stale tail left to link to.
  list.InsertAfter(nullptr, 4);
  ExpectList(list, {4});
}

TEST(LinkedListTest, NodeAllocationFailureChangesNothing) {
  LinkedList list;
  // Made before the failing heap is set up, so there is a node whose links a failed insertion
  // could disturb.
  ListNode* head = list.InsertAfter(nullptr, 1);
  FailingHeap heap;
  heap.FailFrom(0);
  EXPECT_EQ(list.InsertAfter(nullptr, 2), nullptr);
  EXPECT_EQ(list.InsertBefore(head, 0), nullptr);
  EXPECT_TRUE(list.Insert(list.begin(), 5) == list.end());
  ExpectList(list, {1});
}

}  // namespace
}  // namespace signpost
