/*
 * Checks the table's key rules, ownership, slot reuse and behaviour without memory through its
 * public calls. Entries turns a table into "key=value" strings in iteration order, so comparing
 * them checks where an entry sits as well as what it holds. The memory tests run calls under a
 * FailingHeap and then look at the table again.
 */
#include "support/text_table.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/failing_heap.h"

namespace signpost {
namespace {

std::vector<std::string> Entries(const TextTable& table) {
  std::vector<std::string> entries;
  for (const auto& entry : table) {
    entries.push_back(std::string(entry.key.Characters()) + "=" + entry.value.Characters());
  }
  return entries;
}

TEST(TextTableTest, LetterCaseOfKeysFollowsTheTable) {
  struct Case {
    bool case_sensitive;
    std::vector<std::string> entries;
    const char* found_for_abc;
  } cases[] = {
      {true, {"Abc=1", "abc=2"}, "2"},
      {false, {"Abc=2"}, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.case_sensitive ? "case sensitive" : "case insensitive");
    TextTable table;
    ASSERT_TRUE(table.SetCaseSensitive(c.case_sensitive));
    table.Set("Abc", "1");
    table.Set("abc", "2");
    // Without case the second Set finds "Abc" and replaces only its value, so the first spelling
    // of the key stays.
    EXPECT_EQ(Entries(table), c.entries);
    SharedText value;
    EXPECT_EQ(table.Lookup("ABC", nullptr), !c.case_sensitive);
    ASSERT_TRUE(table.Lookup("abc", &value));
    EXPECT_EQ(value, c.found_for_abc);
    // Only ASCII letters fold: '@' and '`' sit next to 'A' and 'a' but are different bytes.
    EXPECT_FALSE(table.Lookup("@bc", nullptr));
    EXPECT_FALSE(table.Lookup("`bc", nullptr));
    // A key that merely begins like a stored one must not match.
    EXPECT_FALSE(table.Lookup("Abcd", nullptr));
  }
}

TEST(TextTableTest, DefaultHashXorsLittleEndianGroupsOfFour) {
  struct Case {
    const char* key;
    bool case_sensitive;
    uint32_t hash;
  } cases[] = {
      {nullptr, true, 0},
      {"", true, 0},
      {"a", true, 0x61},
      {"abcd", true, 0x64636261},
      {"abcde", true, 0x64636261 ^ 0x65},
      {"abcdabcd", true, 0},
      {"ABCD", true, 0x44434241},
      {"ABCD", false, 0x64636261},
      {"\xC0\xFF", false, 0xFFC0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key ? c.key : "(null)");
    // The first byte is the lowest: "a" gives the 0x61 at the bottom of 0x64636261. 0xC0 and 0xFF
    // are neither folded nor sign-extended, giving 0xFFC0.
    EXPECT_EQ(TextTable::DefaultHash(c.key, c.case_sensitive), c.hash);
  }
}

TEST(TextTableTest, KeepsItsOwnCopiesAndSharesLookupsOut) {
  TextTable table;
  SharedText key("host");
  SharedText value("10.0.0.1");
  EXPECT_EQ(table.Set(key, value), 1);
  const SharedText* stored = table.FindValue("host");
  ASSERT_NE(stored, nullptr);
  // Different addresses show that Set copied the characters although it was given whole texts.
  EXPECT_NE(stored->Characters(), value.Characters());
  EXPECT_NE(table.SlotAt(0).key.Characters(), key.Characters());

  SharedText out;
  ASSERT_TRUE(table.Lookup("host", &out));
  EXPECT_EQ(out.Characters(), stored->Characters());
  // out shares the stored buffer, so the append must copy before writing; the stored value stays.
  out.Append(":80");
  EXPECT_EQ(*table.FindValue("host"), "10.0.0.1");
}

TEST(TextTableTest, ReplacingKeepsThePositionAndNullsReadAsEmpty) {
  TextTable table;
  EXPECT_EQ(table.Set("a", "1"), 1);
  // Null is the key "", so the later Set with "" replaces this entry and returns 2 again.
  EXPECT_EQ(table.Set(nullptr, "empty key"), 2);
  EXPECT_EQ(table.Set("a", nullptr), 1);
  EXPECT_EQ(table.Set("", "again"), 2);
  EXPECT_EQ(Entries(table), (std::vector<std::string>{"a=", "=again"}));
  // A missing key is inserted with an empty value, and the returned reference writes to the stored
  // one.
  EXPECT_EQ(table.GetOrInsert("b"), "");
  table.GetOrInsert("b") = "2";
  EXPECT_EQ(*table.FindValue("b"), "2");
  EXPECT_TRUE(table.RemoveKey(nullptr));
  EXPECT_EQ(Entries(table), (std::vector<std::string>{"a=", "b=2"}));
}

TEST(TextTableTest, CaseSensitivityChangesOnlyWhileEmpty) {
  TextTable table;
  EXPECT_TRUE(table.CaseSensitive());
  table.Set("k", "v");
  EXPECT_FALSE(table.SetCaseSensitive(false));
  EXPECT_TRUE(table.CaseSensitive());
  table.RemoveKey("k");
  // Removing the one entry is enough; the table need not be new.
  EXPECT_TRUE(table.SetCaseSensitive(false));
  table.Set("K", "v");
  EXPECT_TRUE(table.Lookup("k", nullptr));
}

TEST(TextTableTest, FreedSlotsAreReusedInStackOrder) {
  TextTable table;
  for (const char* key : {"a", "b", "c"}) table.Set(key, key);
  table.RemoveKey("a");
  table.RemoveKey("c");
  // Slot 2 was freed last and is taken first; "e" then gets slot 0.
  table.Set("d", "4");
  table.Set("e", "5");
  EXPECT_EQ(Entries(table), (std::vector<std::string>{"e=5", "b=b", "d=4"}));
  table.Clear();
  EXPECT_EQ(table.LiveCount(), 0);
  EXPECT_EQ(table.Set("z", "26"), 1);
}

TEST(TextTableTest, ExhaustedMemoryLeavesTheTableAsItWas) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    std::vector<std::string> after;
  } cases[] = {
      {"new key", "new", "value", {"old=1", "new=value"}},
      {"replaced value", "old", "longer value", {"old=longer value"}},
      {"new key, empty value", "new", "", {"old=1", "new="}},
  };
  for (const Case& c : cases) {
    for (int first = 0;; ++first) {
      SCOPED_TRACE(std::string(c.name) + ", failing from " + std::to_string(first));
      // Rebuilt for each failure point, since a successful Set changes it.
      TextTable table(1, 1, 1);
      table.Set("old", "1");
      int32_t position;
      bool failed;
      {
        FailingHeap heap;
        heap.FailFrom(first);
        position = table.Set(c.key, c.value);
        failed = heap.Failed();
      }
      // 0 is the failure answer, so it needs a refused allocation and must leave the one old entry
      // untouched.
      if (position == 0) {
        EXPECT_TRUE(failed);
        EXPECT_EQ(Entries(table), (std::vector<std::string>{"old=1"}));
      } else {
        EXPECT_EQ(Entries(table), c.after);
      }
      if (!failed) break;
    }
  }
}

TEST(TextTableTest, BucketCreationFailureGivesADummyThatReachesNoTable) {
  TextTable table;
  FailingHeap heap;
  heap.FailFrom(0);
  // An empty value needs no memory to copy, so this 0 comes from the table itself.
  EXPECT_EQ(table.Set("a", ""), 0);
  SharedText& dummy = table.GetOrInsert("a");
  // Assigning "written" allocates, so the heap must work again first.
  heap.FailNone();
  dummy = "written";
  EXPECT_FALSE(table.Lookup("a", nullptr));
  EXPECT_EQ(table.BucketCount(), 0);
  EXPECT_EQ(table.Set("a", "1"), 1);
  EXPECT_EQ(*table.FindValue("a"), "1");
}

}  // namespace
}  // namespace signpost
