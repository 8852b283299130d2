/*
 * Walks a real temporary folder with FolderSearch and checks names, folder flags and open state.
 * The fixture makes one entry of each kind, and Walk gathers a whole search into a map so that the
 * order in which the system lists entries does not matter. The remaining tests drive Open, Next
 * and Close by hand.
 */
#include "platform/folder_search.h"

#include <unistd.h>

#include <map>
#include <string>

#include "gtest/gtest.h"
#include "platform/scoped_temp_folder.h"

namespace signpost {
namespace file_system {
namespace {

// Every entry a walk gives, name to folder flag.
std::map<std::string, bool> Walk(const std::string& folder, const char* pattern) {
  // A folder that does not open gives an empty map, just as a pattern without matches does.
  std::map<std::string, bool> found;
  FolderSearch search;
  if (!search.Open(folder.c_str(), pattern)) return found;
  FolderSearch::Entry entry;
  while (search.Next(&entry)) found[entry.name] = entry.is_folder;
  return found;
}

class FolderSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.WriteFile("a.dat", "a"));
    ASSERT_TRUE(temp_.WriteFile(".hidden", "h"));
    ASSERT_TRUE(temp_.WriteFile("b.txt", "b"));
    ASSERT_TRUE(temp_.MakeFolder("sub"));
    ASSERT_TRUE(temp_.MakeFolder("outside"));
    // A link to a folder, to show that the flag describes the link itself and not its target.
    ASSERT_EQ(symlink(temp_.Join("outside").c_str(), temp_.Join("link").c_str()), 0);
  }
  ScopedTempFolder temp_;
};

TEST_F(FolderSearchTest, MatchAllGivesEveryEntryWithItsKind) {
  std::map<std::string, bool> expected = {
      {".", true},      {"..", true},  {".hidden", false}, {"a.dat", false},
      {"b.txt", false}, {"sub", true}, {"outside", true},  {"link", false},
  };
  EXPECT_EQ(Walk(temp_.path(), "*"), expected);
}

TEST_F(FolderSearchTest, PatternSelectsNames) {
  std::map<std::string, bool> expected = {{"a.dat", false}};
  EXPECT_EQ(Walk(temp_.path(), "*.dat"), expected);
  // The pattern is matched against single entry names, which contain no slash, so it cannot reach
  // into a subfolder.
  EXPECT_TRUE(Walk(temp_.path(), "sub/*").empty());
}

TEST_F(FolderSearchTest, EndLeavesTheWalkOpenAndCloseEndsIt) {
  FolderSearch search;
  ASSERT_TRUE(search.Open(temp_.path().c_str(), "a.dat"));
  FolderSearch::Entry entry;
  ASSERT_TRUE(search.Next(&entry));
  EXPECT_FALSE(search.Next(&entry));
  EXPECT_TRUE(search.IsOpen());
  // Asking again after the end is harmless and still gives false.
  EXPECT_FALSE(search.Next(&entry));
  search.Close();
  EXPECT_FALSE(search.IsOpen());
  EXPECT_FALSE(search.Next(&entry));
}

TEST_F(FolderSearchTest, UnreadableFolderDoesNotOpen) {
  FolderSearch search;
  EXPECT_FALSE(search.Open(temp_.Join("missing").c_str(), "*"));
  // A regular file exists but cannot be listed.
  EXPECT_FALSE(search.Open(temp_.Join("a.dat").c_str(), "*"));
  EXPECT_FALSE(search.Open(nullptr, "*"));
  EXPECT_FALSE(search.IsOpen());
}

}  // namespace
}  // namespace file_system
}  // namespace signpost
