/*
 * Checks the growable array's capacity rules, its resizing and removal, and its behaviour when
 * memory runs out. The integer form serves for most tests because its contents are easy to list
 * with Items; the last test uses shared texts, where the address of the characters shows whether
 * an item was moved or copied.
 */
#include "support/index_array.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/failing_heap.h"
#include "support/shared_text.h"

namespace signpost {
namespace {

std::vector<int32_t> Items(const IndexArray& array) {
  std::vector<int32_t> items;
  for (int32_t i = 0; i < array.Count(); ++i) items.push_back(array[i]);
  return items;
}

TEST(IndexArrayTest, AppendGrowsByTheStepOrAutomatically) {
  struct Case {
    uint16_t step;
    // With step 3 the first append allocates 3 items, and the fourth and seventh find the array
    // full and add 3 more each.
    std::vector<int32_t> capacities;  // after appends 1, 2, 3, ...
  } cases[] = {
      {0, {16, 16}},
      {3, {3, 3, 3, 6, 6, 6, 9}},
      {1, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.step));
    IndexArray array(c.step);
    for (size_t i = 0; i < c.capacities.size(); ++i) {
      ASSERT_TRUE(array.Append(static_cast<int32_t>(i)));
      EXPECT_EQ(array.Capacity(), c.capacities[i]) << "after append " << i + 1;
    }
    EXPECT_EQ(array.Count(), static_cast<int32_t>(c.capacities.size()));
  }
}

// Appends 17, 33 and 65 find the array full. At capacity 16 the step is the fixed 16, and from 32
// on it is the capacity itself, giving 32, 64 and 128.
TEST(IndexArrayTest, AutomaticStepDoublesPastSixteen) {
  IndexArray array;
  std::vector<int32_t> seen;
  for (int32_t i = 0; i < 70; ++i) {
    ASSERT_TRUE(array.Append(i));
    if (seen.empty() || seen.back() != array.Capacity()) seen.push_back(array.Capacity());
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{16, 32, 64, 128}));
  EXPECT_EQ(array[69], 69);
}

TEST(IndexArrayTest, ReserveOnlyGrowsAndResizeFills) {
  IndexArray array;
  EXPECT_TRUE(array.Reserve(5));
  EXPECT_EQ(array.Capacity(), 5);
  EXPECT_TRUE(array.Reserve(2));
  EXPECT_EQ(array.Capacity(), 5);
  EXPECT_TRUE(array.Resize(3, 7));
  EXPECT_EQ(Items(array), (std::vector<int32_t>{7, 7, 7}));
  // Growing through Resize goes to exactly 6, not by the automatic step of 16, and the new fill
  // reaches only the items past the old count.
  EXPECT_TRUE(array.Resize(6, 1));
  EXPECT_EQ(Items(array), (std::vector<int32_t>{7, 7, 7, 1, 1, 1}));
  EXPECT_EQ(array.Capacity(), 6);
  // When shrinking, the fill value 9 is not used.
  EXPECT_TRUE(array.Resize(2, 9));
  EXPECT_EQ(Items(array), (std::vector<int32_t>{7, 7}));
  EXPECT_FALSE(array.Resize(-1, 0));
  array.ReleaseStorage();
  EXPECT_EQ(array.Capacity(), 0);
  EXPECT_EQ(array.Count(), 0);
}

TEST(IndexArrayTest, RemoveRangeMovesLaterItemsDown) {
  struct Case {
    int32_t index;
    int32_t n;
    std::vector<int32_t> left;
  } cases[] = {
      {1, 2, {0, 3, 4}},       {3, 2, {0, 1, 2}},       {3, 9, {0, 1, 2}},        {0, 5, {}},
      {0, 0, {0, 1, 2, 3, 4}}, {5, 1, {0, 1, 2, 3, 4}}, {-1, 2, {0, 1, 2, 3, 4}},
  };
  // For index 1 and n 2, items 3 and 4 move down over 1 and 2. For index 3 and n 9, the surplus is
  // ignored and only the tail goes.
  for (const Case& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index) + " n " + std::to_string(c.n));
    IndexArray array;
    for (int32_t i = 0; i < 5; ++i) array.Append(i);
    array.RemoveRange(c.index, c.n);
    EXPECT_EQ(Items(array), c.left);
  }
}

TEST(IndexArrayTest, FailedGrowthChangesNothing) {
  // Two appends fill the step of 2 exactly, so each call below has to ask the heap for more.
  IndexArray array(2);
  array.Append(1);
  array.Append(2);
  FailingHeap heap;
  heap.FailFrom(0);
  EXPECT_FALSE(array.Append(3));
  EXPECT_FALSE(array.Reserve(10));
  // The storage is reserved before any item is filled, so a failure leaves the count at 2.
  EXPECT_FALSE(array.Resize(4, 0));
  EXPECT_EQ(Items(array), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(array.Capacity(), 2);
}

TEST(IndexArrayTest, GrowingMovesTextsWithoutCopyingThem) {
  // Step 1 makes each append reallocate and move the items already there.
  GrowableArray<SharedText> texts(1);
  SharedText first("first");
  ASSERT_TRUE(texts.Append(first));
  ASSERT_TRUE(texts.Append(SharedText("second")));
  // Append takes its argument by value, so the text is copied before growth frees the storage that
  // texts[0] refers to.
  ASSERT_TRUE(texts.Append(texts[0]));
  EXPECT_EQ(texts[2], "first");
  EXPECT_EQ(texts[0].Characters(), first.Characters());
  texts.RemoveRange(0, 1);
  EXPECT_EQ(texts[0], "second");
  EXPECT_EQ(texts[1].Characters(), first.Characters());
}

}  // namespace
}  // namespace signpost
