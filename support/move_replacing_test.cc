/*
 * Runs MoveReplacing against real entries in a temporary folder. The main test is a table: Make
 * builds the source and the destination of each row, the move runs, and Holds then checks both
 * places, so a refused move is also checked for side effects. The remaining tests cover paths
 * spelled with a trailing separator, a folder moved onto itself, and null paths.
 */
#include "support/move_replacing.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/file_system.h"
#include "platform/scoped_temp_folder.h"

namespace signpost {
namespace {

enum class Kind { kMissing, kFile, kEmptyFolder, kFullFolder, kLinkToEmptyFolder };

// Uses lstat, so a link reports its own mode. The mask drops the file type and keeps the
// permission bits; 0 stands for an entry that cannot be read.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// A file that cannot be opened gives an empty string, so a lost "inside" file does not match the
// non-empty text the table test expects.
std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Puts an entry of the kind at name; a file holds text, a full folder holds "inside".
void Make(const ScopedTempFolder& temp, const std::string& name, Kind kind,
          const std::string& text) {
  switch (kind) {
    case Kind::kMissing:
      return;
    case Kind::kFile:
      ASSERT_TRUE(temp.WriteFile(name, text));
      return;
    case Kind::kEmptyFolder:
      ASSERT_TRUE(temp.MakeFolder(name));
      return;
    case Kind::kFullFolder:
      ASSERT_TRUE(temp.MakeFolder(name));
      ASSERT_TRUE(temp.WriteFile(name + "/inside", text));
      return;
    case Kind::kLinkToEmptyFolder:
      // The real folder stands beside the link under its own name, so the tested path itself is
      // only the link.
      ASSERT_TRUE(temp.MakeFolder(name + "-target"));
      ASSERT_EQ(symlink(temp.Join(name + "-target").c_str(), temp.Join(name).c_str()), 0);
      return;
  }
}

// What stands at path, in the terms of Make: a file's text or a full folder's "inside".
bool Holds(const std::string& path, Kind kind, const std::string& text) {
  struct stat info;
  // lstat does not follow links, so a link to a folder is not mistaken for the folder, and a link
  // whose target is gone still counts as present.
  bool present = lstat(path.c_str(), &info) == 0;
  switch (kind) {
    case Kind::kMissing:
      return !present;
    case Kind::kFile:
      return present && S_ISREG(info.st_mode) && Contents(path) == text;
    case Kind::kEmptyFolder:
      return present && S_ISDIR(info.st_mode);
    case Kind::kFullFolder:
      return present && S_ISDIR(info.st_mode) && Contents(path + "/inside") == text;
    case Kind::kLinkToEmptyFolder:
      // Both conditions together require the link to be still there and the folder behind it to be
      // still reachable.
      return present && S_ISLNK(info.st_mode) && file_system::IsFolder(path.c_str());
  }
  return false;
}

TEST(MoveReplacingTest, ReplacesOnlyAnEmptyFolder) {
  struct {
    const char* what;
    Kind source;
    Kind destination;
    bool read_only_destination;
    HResult expected;
  } cases[] = {
      {"file to a free name", Kind::kFile, Kind::kMissing, false, S_OK},
      {"folder to a free name", Kind::kFullFolder, Kind::kMissing, false, S_OK},
      {"file onto an empty folder", Kind::kFile, Kind::kEmptyFolder, false, S_OK},
      {"folder onto an empty folder", Kind::kFullFolder, Kind::kEmptyFolder, false, S_OK},
      {"file onto a read-only empty folder", Kind::kFile, Kind::kEmptyFolder, true, S_OK},
      {"file onto a file", Kind::kFile, Kind::kFile, false, E_FAIL},
      {"folder onto a file", Kind::kFullFolder, Kind::kFile, false, E_FAIL},
      {"file onto a full folder", Kind::kFile, Kind::kFullFolder, false, E_FAIL},
      {"file onto a read-only full folder", Kind::kFile, Kind::kFullFolder, true, E_FAIL},
      {"file onto a link to an empty folder", Kind::kFile, Kind::kLinkToEmptyFolder, false, E_FAIL},
      {"missing source onto an empty folder", Kind::kMissing, Kind::kEmptyFolder, false, E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempFolder temp;
    // The two texts differ so that, with a file onto a file, the check can tell which one stands
    // at destination afterwards.
    Make(temp, "source", c.source, "moved");
    Make(temp, "destination", c.destination, "standing");
    std::string destination = temp.Join("destination");
    if (c.read_only_destination) {
      // 0500 leaves the owner read and search permission but no write. It is set after Make
      // because the full folder's inner file has to be written first.
      ASSERT_EQ(chmod(destination.c_str(), 0500), 0);
    }
    EXPECT_EQ(MoveReplacing(temp.Join("source").c_str(), destination.c_str()), c.expected);
    if (c.expected == S_OK) {
      EXPECT_TRUE(Holds(temp.Join("source"), Kind::kMissing, ""));
      EXPECT_TRUE(Holds(destination, c.source, "moved"));
    } else {
      // For the row with a missing source this checks that nothing has appeared under that name.
      EXPECT_TRUE(Holds(temp.Join("source"), c.source, "moved"));
      EXPECT_TRUE(Holds(destination, c.destination, "standing"));
      if (c.read_only_destination) {
        // The read-only full folder reaches this check: its write permission is given back for a
        // second removal attempt, that fails too, and the read-only state must then be restored.
        EXPECT_EQ(ModeOf(destination), 0500u);
      }
    }
  }
}

TEST(MoveReplacingTest, DestinationWithTrailingSeparator) {
  ScopedTempFolder temp;
  ASSERT_TRUE(temp.MakeFolder("source"));
  ASSERT_TRUE(temp.MakeFolder("destination"));
  EXPECT_EQ(MoveReplacing(temp.Join("source").c_str(), temp.Join("destination/").c_str()), S_OK);
  // A folder stood at destination before the call too, so the vanished source is what proves the
  // move.
  EXPECT_FALSE(file_system::EntryExists(temp.Join("source").c_str()));
  EXPECT_TRUE(file_system::IsFolder(temp.Join("destination").c_str()));
}

TEST(MoveReplacingTest, AFolderMovedOntoItselfStays) {
  ScopedTempFolder temp;
  ASSERT_TRUE(temp.MakeFolder("folder"));
  // The trailing separator makes the two strings differ, so comparing text would not reveal the
  // same folder. The refusal must come before the way is cleared, since this folder is empty and
  // would be removed.
  EXPECT_EQ(MoveReplacing(temp.Join("folder").c_str(), temp.Join("folder/").c_str()), E_FAIL);
  EXPECT_TRUE(file_system::IsFolder(temp.Join("folder").c_str()));
}

TEST(MoveReplacingTest, NullPathsFail) {
  // The null check comes before any file access, so the other path need not exist.
  EXPECT_EQ(MoveReplacing(nullptr, "/tmp/x"), E_FAIL);
  EXPECT_EQ(MoveReplacing("/tmp/x", nullptr), E_FAIL);
}

}  // namespace
}  // namespace signpost
