/*
 * Checks whole-file reads, atomic replacement and the removal of stale temporaries against real
 * files in a temporary folder. Reads must either deliver everything or leave the output string
 * alone, and writes must either put the complete new content in place or keep what was there.
 * Counting the folder's entries after a write shows whether a temporary file was left, something
 * that reading the target back would not reveal.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/file_system.h"
#include "platform/folder_search.h"
#include "platform/scoped_temp_folder.h"

namespace signpost {
namespace file_system {
namespace {

// Permission bits only, without the file type. A path that cannot be examined gives 0, which
// equals none of the modes expected below.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Binary mode and the stream buffer copy keep zero bytes and line endings as they are.
std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Names in folder other than "." and "..", so that left-over temporary files show.
int EntryCount(const std::string& folder) {
  FolderSearch search;
  // -1 can't be mistaken for a count, so a folder that fails to open fails the comparison.
  if (!search.Open(folder.c_str(), "*")) return -1;
  int count = 0;
  FolderSearch::Entry entry;
  while (search.Next(&entry)) count += entry.name != "." && entry.name != "..";
  return count;
}

class WholeFileTest : public ::testing::Test {
 protected:
  // An empty path means the temporary folder was not made; Join would then build names in the root
  // folder.
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }
  ScopedTempFolder temp_;
};

TEST_F(WholeFileTest, FilesAboveTheLimitReadAsMissing) {
  // The explicit length keeps the bytes after the embedded zero, which a plain C string would cut
  // off.
  const std::string binary("a\0b\n\r\xff", 6);
  // The limit is inclusive: 5 bytes pass a limit of 5 and 6 do not. 70000 bytes exceed the
  // reader's 16384-byte chunk, so that content has to be joined from several reads.
  struct {
    std::string content;
    size_t limit;
    bool read;
  } cases[] = {
      {"", 0, true},
      {"12345", 5, true},
      {"123456", 5, false},
      {binary, 6, true},
      {std::string(70000, 'x'), 70000, true},
      {std::string(70000, 'x'), 69999, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.content.size()) + " bytes, limit " + std::to_string(c.limit));
    ASSERT_TRUE(temp_.WriteFile("file", c.content));
    // The marker shows that a refused read does not clear or partly fill the output.
    std::string out = "untouched";
    EXPECT_EQ(ReadWholeFile(temp_.Join("file").c_str(), c.limit, &out), c.read);
    EXPECT_EQ(out, c.read ? c.content : "untouched");
  }
}

TEST_F(WholeFileTest, OnlyRegularFilesRead) {
  ASSERT_TRUE(temp_.MakeFolder("folder"));
  // A FIFO without a writer would block a plain open for reading, so a regression here shows up as
  // a hang.
  ASSERT_EQ(mkfifo(temp_.Join("fifo").c_str(), 0600), 0);  // must not block the read
  for (const char* name : {"missing", "folder", "fifo"}) {
    SCOPED_TRACE(name);
    std::string out = "untouched";
    EXPECT_FALSE(ReadWholeFile(temp_.Join(name).c_str(), 100, &out));
    EXPECT_EQ(out, "untouched");
  }
  std::string out;
  EXPECT_FALSE(ReadWholeFile(nullptr, 100, &out));
}

// Neither state nor cache exists beforehand, so the write has to create both levels, open to the
// owner only.
TEST_F(WholeFileTest, WriteCreatesPrivateFoldersAndFile) {
  std::string path = temp_.Join("state/cache/copy.pac");
  ASSERT_TRUE(WriteFileAtomically(path.c_str(), "function FindProxyForURL() {}"));
  EXPECT_EQ(Contents(path), "function FindProxyForURL() {}");
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(temp_.Join("state")), 0700u);
  EXPECT_EQ(ModeOf(temp_.Join("state/cache")), 0700u);
  EXPECT_EQ(EntryCount(temp_.Join("state/cache")), 1);
}

TEST_F(WholeFileTest, ReplacementIsWholeAndLeavesNothingBehind) {
  ASSERT_TRUE(temp_.WriteFile("copy", "old content"));
  // The wider mode shows that a replacement takes 0600 and does not inherit the old file's
  // permissions.
  ASSERT_EQ(chmod(temp_.Join("copy").c_str(), 0644), 0);
  // A reader that opened the old file keeps all of it: the new file is a new inode
  // renamed into place, never the old one truncated and rewritten.
  std::ifstream reader(temp_.Join("copy"), std::ios::binary);
  ASSERT_TRUE(WriteFileAtomically(temp_.Join("copy").c_str(), std::string("new\0!", 5)));
  std::ostringstream seen;
  seen << reader.rdbuf();
  EXPECT_EQ(seen.str(), "old content");
  EXPECT_EQ(Contents(temp_.Join("copy")), std::string("new\0!", 5));
  EXPECT_EQ(ModeOf(temp_.Join("copy")), 0600u);
  EXPECT_EQ(EntryCount(temp_.path()), 1);
  // Empty content is a valid write and replaces the file instead of being refused.
  ASSERT_TRUE(WriteFileAtomically(temp_.Join("copy").c_str(), ""));
  EXPECT_EQ(Contents(temp_.Join("copy")), "");
}

TEST_F(WholeFileTest, FailedWriteKeepsWhatWasThere) {
  // A folder at the target makes the final rename fail, after the temporary file has been written,
  // so this case exercises the cleanup.
  ASSERT_TRUE(temp_.MakeFolder("taken"));
  ASSERT_TRUE(temp_.WriteFile("taken/inside", "kept"));
  EXPECT_FALSE(WriteFileAtomically(temp_.Join("taken").c_str(), "new"));
  EXPECT_EQ(Contents(temp_.Join("taken/inside")), "kept");
  EXPECT_EQ(EntryCount(temp_.path()), 1);  // no temporary file left
  ASSERT_TRUE(temp_.WriteFile("file", "old"));
  // Here the parent is a regular file, so no folder can be made or used below it.
  EXPECT_FALSE(WriteFileAtomically(temp_.Join("file/below").c_str(), "new"));
  EXPECT_EQ(Contents(temp_.Join("file")), "old");
  // A trailing separator leaves no file name to write.
  EXPECT_FALSE(WriteFileAtomically(temp_.Join("name/").c_str(), "new"));
  EXPECT_FALSE(WriteFileAtomically("", "new"));
  EXPECT_FALSE(WriteFileAtomically(nullptr, "new"));
}

// What a writer killed before its rename left goes once it is old; anything that only looks
// like it, or may belong to a writer still at work, stays.
TEST(RemoveStaleTemporariesTest, RemovesOnlyOldRegularFilesOfTheWritersPattern) {
  ScopedTempFolder temp;
  // One hour is well past the ten minutes after which a temporary counts as stale.
  const timespec hour_ago[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  auto age = [&](const std::string& name) {
    // Ages the link itself; following it would change a.pac and leave the link young.
    ASSERT_EQ(utimensat(AT_FDCWD, temp.Join(name).c_str(), hour_ago, AT_SYMLINK_NOFOLLOW), 0);
  };
  // The prefix must be followed by exactly six characters: "Ab12Cd" fits, "longer1" has seven. The
  // name ending in "young1" fits too but is not aged below, so only its time protects it.
  for (const char* name :
       {".a.pac.Ab12Cd", ".a.pac.young1", ".a.pac.longer1", ".b.pac.Ab12Cd", "a.pac"}) {
    ASSERT_TRUE(temp.WriteFile(name, "x"));
  }
  ASSERT_TRUE(temp.MakeFolder(".a.pac.Folder"));
  ASSERT_EQ(symlink(temp.Join("a.pac").c_str(), temp.Join(".a.pac.Link12").c_str()), 0);
  for (const char* name : {".a.pac.Ab12Cd", ".a.pac.longer1", ".b.pac.Ab12Cd", "a.pac",
                           ".a.pac.Folder", ".a.pac.Link12"}) {
    age(name);
  }
  EXPECT_EQ(RemoveStaleTemporaries(temp.path().c_str(), ".a.pac."), 1);
  EXPECT_FALSE(EntryExists(temp.Join(".a.pac.Ab12Cd").c_str()));
  // Seven entries were made, five files, a folder and a link, and one was removed.
  EXPECT_EQ(EntryCount(temp.path()), 6);
  EXPECT_EQ(RemoveStaleTemporaries(temp.Join("missing").c_str(), ".a.pac."), 0);
}

}  // namespace
}  // namespace file_system
}  // namespace signpost
