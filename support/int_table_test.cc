/*
 * Checks the keyed table through its integer form, where keys, values and hashes are easy to work
 * out by hand. RunSteps builds a table from a short script that gives key k the value k * 10, and
 * Keys reads it back in slot order, so a test can state the expected layout as a list. Later tests
 * look into the buckets, change the table during iteration, and let the heap fail to see that no
 * half-made entry remains.
 */
#include "support/int_table.h"

#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/failing_heap.h"

namespace signpost {
namespace {

// The order is that of the slots, which differs from insertion order once a freed slot has been
// used again.
std::vector<uintptr_t> Keys(const IntTable& table) {
  std::vector<uintptr_t> keys;
  for (const auto& entry : table) keys.push_back(entry.key);
  return keys;
}

// Runs "+k" (Set k to k * 10) and "-k" (Remove k) steps.
void RunSteps(IntTable* table, const std::string& steps) {
  std::istringstream in(steps);
  std::string step;
  while (in >> step) {
    uintptr_t key = std::stoul(step.substr(1));
    if (step[0] == '+') {
      // Set answers a position counted from 1, so 0 can only mean failure.
      EXPECT_NE(table->Set(key, key * 10), 0) << step;
    } else {
      EXPECT_TRUE(table->RemoveKey(key)) << step;
    }
  }
}

TEST(IntTableTest, IterationFollowsSlotsAndReusesTheSlotFreedLast) {
  struct Case {
    const char* steps;
    // In the third case 7 frees slot 1 and 11 takes it. Then 5 frees slot 0 and 9 frees slot 2, so
    // 12 takes slot 2, freed last, and 13 takes slot 0, which reads as 13, 11, 12.
    std::vector<uintptr_t> order;
  } cases[] = {
      {"+5 +7 +9", {5, 7, 9}},
      {"+5 +7 +9 -7 +11", {5, 11, 9}},
      {"+5 +7 +9 -7 +11 -5 -9 +12 +13", {13, 11, 12}},
      {"+5 +7 +9 -7 +7", {5, 7, 9}},
      {"+5 +7 +9 -5 -7 -9 +1 +2 +3 +4", {3, 2, 1, 4}},
      {"+5 +7 +5", {5, 7}},
      {"+5 -5", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    IntTable table;
    RunSteps(&table, c.steps);
    EXPECT_EQ(Keys(table), c.order);
    EXPECT_EQ(table.LiveCount(), static_cast<int32_t>(c.order.size()));
    for (uintptr_t key : c.order) {
      uintptr_t value = 0;
      EXPECT_TRUE(table.Lookup(key, &value));
      EXPECT_EQ(value, key * 10);
    }
  }
}

TEST(IntTableTest, SetOfAnExistingKeyKeepsItsPosition) {
  IntTable table;
  EXPECT_EQ(table.Set(5, 1), 1);
  EXPECT_EQ(table.Set(7, 2), 2);
  EXPECT_EQ(table.Set(5, 3), 1);
  EXPECT_EQ(*table.FindValue(5), 3u);
  EXPECT_EQ(table.LiveCount(), 2);
}

TEST(IntTableTest, RemoveGivesTheNextLivePosition) {
  struct Case {
    const char* before;
    uintptr_t removed;
    // The position after the removed entry, skipping free slots: with 2 already gone, removing 1
    // gives 3. It is 0 both when nothing live follows and when the key was absent.
    int32_t position;
    std::vector<uintptr_t> left;
  } cases[] = {
      {"+1 +2 +3", 1, 2, {2, 3}}, {"+1 +2 +3 -2", 1, 3, {3}},    {"+1 +2 +3", 3, 0, {1, 2}},
      {"+1 +2 +3 -3", 2, 0, {1}}, {"+1 +2 +3", 4, 0, {1, 2, 3}}, {"", 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " remove " + std::to_string(c.removed));
    IntTable table;
    RunSteps(&table, c.before);
    EXPECT_EQ(table.Remove(c.removed), c.position);
    EXPECT_EQ(Keys(table), c.left);
    // A null value pointer asks only whether the key is there.
    EXPECT_FALSE(table.Lookup(c.removed, nullptr));
  }
}

TEST(IntTableTest, RemoveKeyTellsWhetherAnEntryWent) {
  IntTable table;
  RunSteps(&table, "+1 +2");
  EXPECT_TRUE(table.RemoveKey(2));  // Remove answers 0 here: 2 was the last live slot.
  EXPECT_FALSE(table.RemoveKey(2));
  EXPECT_FALSE(table.RemoveKey(3));
  EXPECT_EQ(table.LiveCount(), 1);
}

TEST(IntTableTest, DefaultHashUsesTheLow32Bits) {
  EXPECT_EQ(IntTable::DefaultHash(1), 257u);
  EXPECT_EQ(IntTable::DefaultHash(256), 65792u);
  // The top byte comes round to the bottom: 0x80000000 rotated by 8 is 0x80.
  EXPECT_EQ(IntTable::DefaultHash(0x80000000u), 0x80000080u);
  EXPECT_EQ(IntTable::DefaultHash(0x12345678u), 0x12345678u ^ 0x34567812u);
  // The block needs keys wider than 32 bits to tell the two apart.
  if (sizeof(uintptr_t) > 4) {
    uintptr_t high = uintptr_t{1} << 32 | 1;
    EXPECT_EQ(IntTable::DefaultHash(high), 257u);
    // Keys 1 and high share the hash 257 and therefore a bucket, so only the comparison of whole
    // keys keeps them separate.
    IntTable table;
    table.Set(1, 10);
    table.Set(high, 20);
    EXPECT_EQ(*table.FindValue(1), 10u);
    EXPECT_EQ(*table.FindValue(high), 20u);
  }
}

TEST(IntTableTest, BucketsComeAtFirstUseAndHoldSlotsInOrder) {
  IntTable table(0, 3);
  // Lookup and Remove must work without buckets and must not create them; the first insertion
  // does.
  EXPECT_EQ(table.BucketCount(), 0);
  EXPECT_FALSE(table.Lookup(1, nullptr));
  EXPECT_EQ(table.Remove(1), 0);
  EXPECT_EQ(table.BucketCount(), 0);
  // Keys 0, 3 and 6 all hash to multiples of 3 (k ^ rotl(k, 8) = 257k for small k).
  RunSteps(&table, "+0 +1 +3 +6");
  EXPECT_EQ(table.BucketCount(), 3);
  const IndexArray& bucket = table.Bucket(0);
  // Buckets hold slot numbers, not keys: 0, 3 and 6 sit in slots 0, 2 and 3. Key 1 has slot 1 and
  // hash 257, which leaves 2 when divided by 3, so it lies in bucket 2.
  ASSERT_EQ(bucket.Count(), 3);
  EXPECT_EQ(bucket[0], 0);
  EXPECT_EQ(bucket[1], 2);
  EXPECT_EQ(bucket[2], 3);
  // This drops slot number 2 from the bucket; the number 3 moves down and keeps its order.
  table.RemoveKey(3);
  ASSERT_EQ(bucket.Count(), 2);
  EXPECT_EQ(bucket[1], 3);
  EXPECT_EQ(table.Bucket(1).Count(), 0);
  EXPECT_EQ(table.Bucket(2).Count(), 1);
}

TEST(IntTableTest, BucketCountZeroIsTakenAsOne) {
  IntTable table(0, 0);
  RunSteps(&table, "+1 +2 +3");
  EXPECT_EQ(table.BucketCount(), 1);
  EXPECT_EQ(table.Bucket(0).Count(), 3);
}

TEST(IntTableTest, GetOrInsertInsertsZero) {
  IntTable table;
  EXPECT_EQ(table.GetOrInsert(4), 0u);
  table.GetOrInsert(4) = 40;
  // The entry is inserted as 0 before the addition, so the result is 5.
  table.GetOrInsert(2) += 5;
  EXPECT_EQ(Keys(table), (std::vector<uintptr_t>{4, 2}));
  EXPECT_EQ(*table.FindValue(4), 40u);
  EXPECT_EQ(*table.FindValue(2), 5u);
}

TEST(IntTableTest, ValuesCarryPointers) {
  int object = 0;
  IntTable table;
  auto key = reinterpret_cast<uintptr_t>(&table);
  table.Set(key, reinterpret_cast<uintptr_t>(&object));
  uintptr_t value = 0;
  ASSERT_TRUE(table.Lookup(key, &value));
  EXPECT_EQ(reinterpret_cast<int*>(value), &object);
}

TEST(IntTableTest, ClearKeepsTheBucketsAndStartsSlotsAgain) {
  IntTable table(0, 5);
  RunSteps(&table, "+1 +2 +3 -2");
  table.Clear();
  EXPECT_EQ(table.LiveCount(), 0);
  EXPECT_EQ(table.SlotCount(), 0);
  EXPECT_EQ(table.BucketCount(), 5);
  EXPECT_FALSE(table.Lookup(1, nullptr));
  // Position 1 shows that the list of free slots was emptied too; otherwise slot 1, freed by
  // removing 2, would have been taken.
  EXPECT_EQ(table.Set(9, 0), 1);
  table.ReleaseStorage();
  EXPECT_EQ(table.BucketCount(), 0);
  EXPECT_EQ(table.LiveCount(), 0);
}

TEST(IntTableTest, IteratorsDifferByTableOrSlot) {
  IntTable a;
  IntTable b;
  EXPECT_TRUE(a.begin() == a.end());
  // Both tables are empty and both iterators stand at the start, so only the table tells them
  // apart.
  EXPECT_TRUE(a.begin() != b.begin());
  RunSteps(&a, "+1 +2 +3 -1 -3");
  // Slots 0 and 2 are free: begin passes over the first, and the increment below passes over the
  // last to reach the end.
  auto it = a.begin();
  ASSERT_TRUE(it != a.end());
  EXPECT_EQ(it.Slot(), 1);
  EXPECT_EQ(it.Key(), 2u);
  EXPECT_EQ(it.Value(), 20u);
  EXPECT_TRUE(++it == a.end());
}

TEST(IntTableTest, RemovingDuringIterationVisitsEveryOtherEntry) {
  IntTable table;
  RunSteps(&table, "+1 +2 +3 +4 +5");
  std::vector<uintptr_t> visited;
  for (auto it = table.begin(); it != table.end(); ++it) {
    visited.push_back(it.Key());
    // Removal leaves the slot empty and moves no other entry, so the iterator can step on from
    // where it stands.
    if (it.Key() % 2 == 0) table.Remove(it.Key());
  }
  EXPECT_EQ(visited, (std::vector<uintptr_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(Keys(table), (std::vector<uintptr_t>{1, 3, 5}));
}

TEST(IntTableTest, BucketCreationFailureInsertsNothing) {
  IntTable table;
  {
    FailingHeap heap;
    heap.FailFrom(0);
    EXPECT_EQ(table.Set(1, 10), 0);
    uintptr_t& dummy = table.GetOrInsert(2);
    EXPECT_EQ(dummy, 0u);
    // Writing to the dummy must not create an entry for key 2.
    dummy = 99;
    EXPECT_EQ(table.GetOrInsert(3), 0u);  // the dummy starts empty each time
    EXPECT_EQ(table.BucketCount(), 0);
    EXPECT_FALSE(table.Lookup(1, nullptr));
    EXPECT_FALSE(table.Lookup(2, nullptr));
    EXPECT_EQ(table.Remove(1), 0);
  }
  EXPECT_EQ(table.LiveCount(), 0);
  // Position 1 shows that the failed attempts used up no slot.
  EXPECT_EQ(table.Set(1, 10), 1);
  EXPECT_EQ(table.BucketCount(), IntTable::kDefaultBucketCount);
}

// Insertions and removals with the heap failing from allocation 0, 1, 2, ...: each either
// completes or leaves the table exactly as it was.
TEST(IntTableTest, ExhaustedMemoryLeavesTheTableAsItWas) {
  struct Case {
    const char* before;
    const char* step;
    std::vector<uintptr_t> after;
  } cases[] = {
      {"", "+1", {1}},
      {"+1", "+2", {1, 2}},
      {"+1 +2 +3 -2", "+4", {1, 4, 3}},
      {"+1 +2 +3", "-2", {1, 3}},
  };
  for (const Case& c : cases) {
    // The failure starts one allocation later on each pass, until a pass completes without meeting
    // it.
    for (int first = 0;; ++first) {
      SCOPED_TRACE(std::string(c.before) + " then " + c.step + ", failing from " +
                   std::to_string(first));
      // Single-step growth and one bucket keep the arrays tight, so that small steps already need
      // the heap.
      IntTable table(1, 1, 1);
      RunSteps(&table, c.before);
      std::vector<uintptr_t> before = Keys(table);
      uintptr_t key = std::stoul(std::string(c.step).substr(1));
      bool failed;
      {
        FailingHeap heap;
        heap.FailFrom(first);
        if (c.step[0] == '+') {
          (void)table.Set(key, key * 10);
        } else {
          (void)table.Remove(key);
        }
        // Read while the failing heap still exists; the checks after the block run with normal
        // memory.
        failed = heap.Failed();
      }
      std::vector<uintptr_t> now = Keys(table);
      // A failed allocation does not force the old state, since the step may still complete; a
      // mixture of both is what must not occur.
      EXPECT_TRUE(now == c.after || (failed && now == before));
      EXPECT_EQ(table.LiveCount(), static_cast<int32_t>(now.size()));
      // Keys walks the slots while FindValue goes through the buckets, so this also checks that
      // the two agree.
      for (uintptr_t k : now) EXPECT_EQ(*table.FindValue(k), k * 10);
      if (!failed) break;
    }
  }
}

}  // namespace
}  // namespace signpost
