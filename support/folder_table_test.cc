/*
 * Checks the folder table through its public methods: how lists are split, how names and numbers
 * find folders, and what the destructor removes. Most tests fill a fresh table and compare
 * lookups, several of them through ExpectFolders. The memory test repeats one list with the heap
 * failing ever later, and the pending-folder test works on real folders in a temporary place.
 */
#include "support/folder_table.h"

#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/file_system.h"
#include "platform/scoped_temp_folder.h"
#include "support/failing_heap.h"

namespace signpost {
namespace {

using namespace std::string_literals;

// nullptr in `expected` means the name must find nothing.
struct Lookup {
  const char* name;
  const char* expected;
};

// Looks up just the names given, so an unexpected extra entry shows only when a caller lists its
// name with nullptr.
void ExpectFolders(const FolderTable& table, const std::vector<Lookup>& lookups) {
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.name);
    const char* found = table.GetFolder(lookup.name);
    if (!lookup.expected) {
      // The text is streamed only when the check fails, which is when found is not null.
      EXPECT_EQ(found, nullptr) << found;
    } else {
      // A failed ASSERT leaves this helper only; the calling test goes on.
      ASSERT_NE(found, nullptr);
      EXPECT_STREQ(found, lookup.expected);
    }
  }
}

TEST(FolderTableTest, SetFoldersReadsNameFolderTexts) {
  struct {
    const char* what;
    // The s suffix keeps the length of the literal, so zero bytes inside it survive; building from
    // a plain pointer would stop at the first one.
    std::string list;  // with its zero bytes
    std::vector<Lookup> lookups;
  } cases[] = {
      {"a later folder replaces an earlier one", "a=/x\0a=/y\0\0"s, {{"a", "/y/"}}},
      {"texts without '=' and empty folders store nothing",
       "noequals\0b=\0c=/c\0\0"s,
       {{"noequals", nullptr}, {"b", nullptr}, {"c", "/c/"}}},
      {"names are case sensitive",
       "Cache=/d/c\0\0"s,
       {{"Cache", "/d/c/"}, {"cache", nullptr}, {"CACHE", nullptr}}},
      {"the name ends at the first '='",
       "k=v=w\0=/empty/name/\0\0"s,
       {{"k", "v=w/"}, {"k=v", nullptr}, {"", "/empty/name/"}}},
      {"a folder that ends with '/' keeps its one separator",
       "root=/\0d=/a//\0\0"s,
       {{"root", "/"}, {"d", "/a//"}}},
      {"the list ends at the first empty text",
       "a=/1\0\0b=/2\0\0"s,
       {{"a", "/1/"}, {"b", nullptr}}},
      {"an empty list stores nothing", "\0\0"s, {{"", nullptr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FolderTable table;
    EXPECT_EQ(table.SetFolders(c.list.data()), S_OK);
    ExpectFolders(table, c.lookups);
  }
}

TEST(FolderTableTest, LaterListsOnlyAddOrReplace) {
  FolderTable table;
  // The literal's own closing zero follows the written one and makes the pair that ends the list.
  EXPECT_EQ(table.SetFolders("a=/1\0b=/2\0"), S_OK);
  // "c=" has an empty folder and is passed over, so b changes to "/3/", a stays and c finds
  // nothing.
  EXPECT_EQ(table.SetFolders("b=/3\0c=\0"), S_OK);
  EXPECT_EQ(table.SetFolders(nullptr), S_OK);
  ExpectFolders(table, {{"a", "/1/"}, {"b", "/3/"}, {"c", nullptr}});
}

TEST(FolderTableTest, RunningOutOfMemoryNeverStoresAWrongFolder) {
  FailingHeap heap;
  // Each pass lets one more allocation succeed before the failures begin, so every allocation in
  // SetFolders gets its turn to be the first that fails.
  for (int first = 0;; ++first) {
    SCOPED_TRACE(first);
    FolderTable table;
    // Stored while memory is still available, so the list below has an entry to replace.
    table.AddFolder("old", "/old");
    heap.FailFrom(first);
    // S_OK is the answer even when entries were lost; only the lookups tell.
    EXPECT_EQ(table.SetFolders("ab=/x\0old=/new\0"), S_OK);
    bool failed = heap.Failed();
    heap.FailNone();
    for (const Lookup& lookup : {Lookup{"ab", "/x/"}, Lookup{"old", "/new/"}}) {
      const char* found = table.GetFolder(lookup.name);
      // Null and the earlier "/old/" are both acceptable after a failure; any other text must be
      // the complete new folder, separator included.
      if (found && std::string(found) != "/old/") {
        EXPECT_STREQ(found, lookup.expected);
      }
    }
    // "", "a" and "b" would come from a name cut short, "ab=/x" from a text stored without being
    // split.
    for (const char* stray : {"", "a", "b", "ab=/x"}) {
      EXPECT_EQ(table.GetFolder(stray), nullptr);
    }
    // A pass without a failed allocation has run the whole list, so later passes would add
    // nothing.
    if (!failed) break;
  }
}

TEST(FolderTableTest, AddFolderRefusesMissingParts) {
  FolderTable table;
  EXPECT_FALSE(table.AddFolder("a", nullptr));
  EXPECT_FALSE(table.AddFolder("a", ""));
  EXPECT_FALSE(table.AddFolder(nullptr, "/x"));
  // The folder needs no leading '/'; it is kept as given apart from the added separator.
  EXPECT_TRUE(table.AddFolder("a", "relative"));
  ExpectFolders(table, {{"a", "relative/"}});
  EXPECT_EQ(table.GetFolder(nullptr), nullptr);
}

TEST(FolderTableTest, WellKnownNumbersNameEightFolders) {
  FolderTable table;
  for (uint16_t number = 0; number < FolderTable::kWellKnownCount; ++number) {
    SCOPED_TRACE(number);
    const char* name = FolderTable::WellKnownName(number);
    ASSERT_NE(name, nullptr);
    // A well-known name has no folder until one is stored under it.
    EXPECT_EQ(table.GetWellKnownFolder(number), nullptr);
    std::string folder = "/well/known/" + std::to_string(number);
    ASSERT_TRUE(table.AddFolder(name, folder.c_str()));
    // One side is a std::string, so the characters are compared, not the addresses.
    EXPECT_EQ(table.GetWellKnownFolder(number), folder + "/");
  }
  EXPECT_STREQ(FolderTable::WellKnownName(FolderTable::kCacheFolder), "Cache");
  EXPECT_EQ(FolderTable::WellKnownName(8), nullptr);
  EXPECT_EQ(table.GetWellKnownFolder(8), nullptr);
  // 65535 is the largest number the parameter can hold.
  EXPECT_EQ(table.GetWellKnownFolder(65535), nullptr);
}

TEST(FolderTableTest, FoundFolderOutlivesGrowthOfTheTable) {
  FolderTable table;
  ASSERT_TRUE(table.AddFolder("first", "/first"));
  const char* first = table.GetFolder("first");
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(table.AddFolder(("n" + std::to_string(i)).c_str(), "/other"));
  }
  // Both sides are plain pointers, so this compares addresses: 200 further entries must not have
  // moved the characters of the first.
  EXPECT_EQ(table.GetFolder("first"), first);
  EXPECT_STREQ(first, "/first/");
}

TEST(FolderTableTest, PendingFolderGoesWithTheTableWhenEmpty) {
  ScopedTempFolder temp;
  ASSERT_TRUE(temp.MakeFolder("empty"));
  ASSERT_TRUE(temp.MakeFolder("full"));
  ASSERT_TRUE(temp.WriteFile("full/kept", "x"));
  // Each pass destroys its table at the closing brace, and that is when the removal is tried.
  for (const char* name : {"empty", "full"}) {
    FolderTable table;
    table.SetPendingPath(temp.Join(name).c_str());
  }
  EXPECT_FALSE(file_system::EntryExists(temp.Join("empty").c_str()));
  // The file inside is checked, which shows that both it and its folder survived.
  EXPECT_TRUE(file_system::EntryExists(temp.Join("full/kept").c_str()));
  {
    FolderTable table;
    table.SetPendingPath(temp.Join("full").c_str());
    table.SetPendingPath("");  // cleared again
  }
  // The first loop removed this folder, so it is made again for a table that never gets a pending
  // path.
  ASSERT_TRUE(temp.MakeFolder("empty"));
  { FolderTable table; }
  EXPECT_TRUE(file_system::IsFolder(temp.Join("empty").c_str()));
}

}  // namespace
}  // namespace signpost
