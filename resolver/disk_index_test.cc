/*
 * Checks index lookup and rebuilding on literal texts, the rebuilding against real files in a
 * temporary folder. The fixture puts four copies in a cache folder and one file beside it, which a
 * name starting with "../" would reach. Rebuild tests compare the returned text and then look at
 * which files are left, since deletion is a side effect that the text doesn't show.
 */
#include "resolver/disk_index.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/file_system.h"
#include "platform/scoped_temp_folder.h"

namespace signpost {
namespace {

// The odd entries pin down the parsing: "12x" stops at the letter and gives 12, " -3" skips the
// blank, and 99999999999 needs more than 32 bits. "a.pacx" must not match "a.pac", so names are
// compared whole, not by prefix.
TEST(LookupDiskIndexTest, FindsTheFirstEntryOfTheName) {
  struct Case {
    const char* index;
    const char* name;
    std::optional<int64_t> expected;
  } cases[] = {
      {"a.pac,1;b.pac,2;c.pac,3", "b.pac", 2},
      {"a.pac,1;b.pac,2;b.pac,5", "b.pac", 2},
      {"A.PAC,4", "a.pac", 4},
      {"a.pac", "a.pac", 0},
      {"a.pac,", "a.pac", 0},
      {"a.pac,12x,7", "a.pac", 12},
      {"a.pac, -3", "a.pac", -3},
      {"a.pac,99999999999", "a.pac", 99999999999},
      {";a.pac,1", "a.pac", 1},
      {"a.pac,1", "b.pac", std::nullopt},
      {"", "a.pac", std::nullopt},
      {"a.pacx,1", "a.pac", std::nullopt},
      {nullptr, "a.pac", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index ? c.index : "(null)");
    EXPECT_EQ(LookupDiskIndex(c.index, c.name), c.expected);
  }
}

class RebuildDiskIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    ASSERT_TRUE(temp_.MakeFolder("cache"));
    folder_ = temp_.Join("cache");
    Populate();
  }

  // Writing a file again restores it, so a test can call this between cases to undo earlier
  // deletions.
  void Populate() {
    for (const char* name : {"a.pac", "b.pac", "c.pac", "d.pac"}) {
      ASSERT_TRUE(temp_.WriteFile(std::string("cache/") + name, name));
    }
    ASSERT_TRUE(temp_.WriteFile("victim.pac", "keep me"));
  }

  bool InCache(const char* name) const {
    return file_system::EntryExists((folder_ + "/" + name).c_str());
  }

  ScopedTempFolder temp_;
  std::string folder_;
};

// With "d.pac" written over a, b and c, the new entry takes the first of three places, a and b
// fill the others, and c loses both its entry and its file. "B.PAC" is dropped for its capitals
// before names are compared, and "C.PAC" likewise leaves c.pac on disk.
TEST_F(RebuildDiskIndexTest, PutsTheWrittenCopyFirstAndKeepsThreeEntries) {
  struct Case {
    const char* old_index;
    const char* name;
    const char* expected;
    std::vector<const char*> deleted;
  } cases[] = {
      {"a.pac,1;b.pac,2;c.pac,3", "b.pac", "b.pac,9;a.pac,1;c.pac,3", {}},
      {"a.pac,1;b.pac,2;c.pac,3", "d.pac", "d.pac,9;a.pac,1;b.pac,2", {"c.pac"}},
      {"B.PAC,2;a.pac,1", "b.pac", "b.pac,9;a.pac,1", {}},
      {"a.pac", "d.pac", "d.pac,9;a.pac", {}},
      {"", "d.pac", "d.pac,9", {}},
      {nullptr, "d.pac", "d.pac,9", {}},
      // Entries that name no disk copy are dropped and never touch a file.
      {"../victim.pac,1;a.pac,2", "d.pac", "d.pac,9;a.pac,2", {}},
      {"a.pac,1;b.pac,2;c.pac,3;../victim.pac,4;/etc/passwd,5",
       "d.pac",
       "d.pac,9;a.pac,1;b.pac,2",
       {"c.pac"}},
      {"../../etc/passwd,1;..,2;.,3;;x;C.PAC,4", "d.pac", "d.pac,9", {}},
      // A repeat of a kept name is dropped, not deleted: the copy is still listed.
      {"a.pac,1;a.pac,5;b.pac,2;c.pac,3", "d.pac", "d.pac,9;a.pac,1;b.pac,2", {"c.pac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_index ? c.old_index : "(null)");
    // An earlier case may have deleted c.pac, which would make a later check fail for the wrong
    // reason.
    Populate();
    EXPECT_EQ(RebuildDiskIndex(c.name, 9, folder_.c_str(), c.old_index), c.expected);
    for (const char* name : {"a.pac", "b.pac", "c.pac", "d.pac"}) {
      bool deleted = false;
      for (const char* gone : c.deleted) deleted = deleted || std::string(gone) == name;
      EXPECT_EQ(InCache(name), !deleted) << name;
    }
    EXPECT_TRUE(file_system::EntryExists(temp_.Join("victim.pac").c_str()));
  }
}

// An empty and a null folder act alike: c.pac leaves the index but its file stays. The second call
// also shows that a negative expiry is written as it is.
TEST_F(RebuildDiskIndexTest, WithoutAFolderNothingIsDeleted) {
  EXPECT_EQ(RebuildDiskIndex("d.pac", 9, "", "a.pac,1;b.pac,2;c.pac,3"), "d.pac,9;a.pac,1;b.pac,2");
  EXPECT_EQ(RebuildDiskIndex("d.pac", -1, nullptr, "a.pac,1;b.pac,2;c.pac,3"),
            "d.pac,-1;a.pac,1;b.pac,2");
  EXPECT_TRUE(InCache("c.pac"));
}

TEST_F(RebuildDiskIndexTest, AFolderWithATrailingSeparatorDeletesTheSameFile) {
  EXPECT_EQ(RebuildDiskIndex("d.pac", 9, (folder_ + "/").c_str(), "a.pac,1;b.pac,2;c.pac,3"),
            "d.pac,9;a.pac,1;b.pac,2");
  EXPECT_FALSE(InCache("c.pac"));
}

}  // namespace
}  // namespace signpost
