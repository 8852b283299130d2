/*
 * Runs the file system functions against real files in a temporary folder and checks both the
 * return value and what is left on disk. The helpers ModeOf and Contents read the state back
 * without the functions under test. The later tests touch state shared by the whole process, the
 * current folder and environment variables, so they put the old values back before they end.
 */
#include "platform/file_system.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "gtest/gtest.h"
#include "platform/scoped_temp_folder.h"

namespace signpost {
namespace file_system {
namespace {

// Reads the entry itself, not a link's target, and gives 0 if it is missing.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }
  ScopedTempFolder temp_;
};

TEST_F(FileSystemTest, CreateFoldersMakesEveryMissingLevelPrivate) {
  ASSERT_TRUE(temp_.MakeFolder("kept"));
  // Differs from the 0700 that new folders get, so a change to a folder that was already there
  // would show.
  ASSERT_EQ(chmod(temp_.Join("kept").c_str(), 0755), 0);
  // The doubled and the trailing separator must not count as levels of their own.
  EXPECT_TRUE(CreateFolders(temp_.Join("kept/a//b/c/").c_str()));
  EXPECT_EQ(ModeOf(temp_.Join("kept")), 0755u);
  for (const char* level : {"kept/a", "kept/a/b", "kept/a/b/c"}) {
    SCOPED_TRACE(level);
    EXPECT_TRUE(IsFolder(temp_.Join(level).c_str()));
    EXPECT_EQ(ModeOf(temp_.Join(level)), 0700u);
  }
  EXPECT_TRUE(CreateFolders(temp_.Join("kept/a").c_str()));  // already there
}

TEST_F(FileSystemTest, CreateFoldersFailsWhereAFileStands) {
  ASSERT_TRUE(temp_.WriteFile("file", "x"));
  // mkdir reports EEXIST for a file too; only the closing folder test turns this into a failure.
  EXPECT_FALSE(CreateFolders(temp_.Join("file").c_str()));
  // Here the file passes as an existing level, but no folder can be made below it.
  EXPECT_FALSE(CreateFolders(temp_.Join("file/below").c_str()));
  EXPECT_FALSE(CreateFolders(""));
  EXPECT_FALSE(CreateFolders(nullptr));
}

TEST_F(FileSystemTest, MoveNeverReplacesWhatStandsAtTheDestination) {
  ASSERT_TRUE(temp_.WriteFile("source", "new"));
  ASSERT_TRUE(temp_.WriteFile("file", "old"));
  ASSERT_TRUE(temp_.MakeFolder("empty"));
  // The file is the telling case: a plain rename would silently replace it with the source.
  for (const char* taken : {"file", "empty"}) {
    SCOPED_TRACE(taken);
    EXPECT_FALSE(MoveNoReplace(temp_.Join("source").c_str(), temp_.Join(taken).c_str()));
    EXPECT_EQ(Contents(temp_.Join("source")), "new");
  }
  EXPECT_EQ(Contents(temp_.Join("file")), "old");
  EXPECT_TRUE(IsFolder(temp_.Join("empty").c_str()));
  EXPECT_TRUE(MoveNoReplace(temp_.Join("source").c_str(), temp_.Join("free").c_str()));
  EXPECT_EQ(Contents(temp_.Join("free")), "new");
  EXPECT_FALSE(EntryExists(temp_.Join("source").c_str()));
}

TEST_F(FileSystemTest, ReadOnlyIsTheOwnerWriteBit) {
  ASSERT_TRUE(temp_.WriteFile("file", "x"));
  std::string file = temp_.Join("file");
  ASSERT_EQ(chmod(file.c_str(), 0664), 0);
  // Starts as the opposite of the expected answer, so the call has to write it.
  bool read_only = true;
  ASSERT_TRUE(IsReadOnly(file.c_str(), &read_only));
  EXPECT_FALSE(read_only);
  // 0664 without the owner's 0200 is 0464; the group's write bit stays and does not count.
  ASSERT_TRUE(SetReadOnly(file.c_str(), true));
  EXPECT_EQ(ModeOf(file), 0464u);  // only the owner's bit changes
  ASSERT_TRUE(IsReadOnly(file.c_str(), &read_only));
  EXPECT_TRUE(read_only);
  ASSERT_TRUE(SetReadOnly(file.c_str(), false));
  EXPECT_EQ(ModeOf(file), 0664u);
}

TEST_F(FileSystemTest, LinksCarryNoReadOnlyAttribute) {
  ASSERT_TRUE(temp_.WriteFile("target", "x"));
  ASSERT_EQ(chmod(temp_.Join("target").c_str(), 0644), 0);
  std::string link = temp_.Join("link");
  ASSERT_EQ(symlink(temp_.Join("target").c_str(), link.c_str()), 0);
  bool read_only = false;
  EXPECT_FALSE(IsReadOnly(link.c_str(), &read_only));
  // chmod follows links, so without the link test this call would take the write bit from the
  // target, which the mode check below would catch.
  EXPECT_FALSE(SetReadOnly(link.c_str(), true));
  EXPECT_EQ(ModeOf(temp_.Join("target")), 0644u);
}

TEST_F(FileSystemTest, EntriesAndIdentity) {
  ASSERT_TRUE(temp_.WriteFile("file", "x"));
  // A hard link is a second name for the same inode, so both names are one entry.
  ASSERT_EQ(link(temp_.Join("file").c_str(), temp_.Join("hard").c_str()), 0);
  ASSERT_EQ(symlink("missing", temp_.Join("dangling").c_str()), 0);
  ASSERT_TRUE(temp_.WriteFile("other", "x"));
  EXPECT_TRUE(EntryExists(temp_.Join("dangling").c_str()));
  EXPECT_FALSE(EntryExists(temp_.Join("missing").c_str()));
  EXPECT_TRUE(IsSameEntry(temp_.Join("file").c_str(), temp_.Join("hard").c_str()));
  EXPECT_TRUE(IsSameEntry(temp_.Join("file").c_str(), (temp_.path() + "/./file").c_str()));
  EXPECT_FALSE(IsSameEntry(temp_.Join("file").c_str(), temp_.Join("other").c_str()));
  EXPECT_FALSE(IsSameEntry(temp_.Join("file").c_str(), temp_.Join("missing").c_str()));
  EXPECT_FALSE(IsFolder(temp_.Join("file").c_str()));
  EXPECT_TRUE(IsFolder(temp_.path().c_str()));
}

TEST_F(FileSystemTest, RemoveFileLeavesFoldersAlone) {
  ASSERT_TRUE(temp_.MakeFolder("folder"));
  EXPECT_FALSE(RemoveFile(temp_.Join("folder").c_str()));
  EXPECT_TRUE(RemoveFolder(temp_.Join("folder").c_str()));
  EXPECT_FALSE(RemoveFolder(temp_.Join("folder").c_str()));
}

TEST_F(FileSystemTest, FreeSpaceOnAnExistingFolder) {
  EXPECT_TRUE(HasFreeSpace(temp_.path().c_str()));
  EXPECT_FALSE(HasFreeSpace(temp_.Join("missing").c_str()));
}

TEST(ModuleFilePathTest, NamesTheLibraryThatHoldsTheAddress) {
  void* libc_address = dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
  ASSERT_NE(libc_address, nullptr);
  std::string path;
  ASSERT_TRUE(GetModuleFilePath(libc_address, &path));
  EXPECT_EQ(path[0], '/');
  EXPECT_NE(path.find("libc"), std::string::npos) << path;
  char resolved[PATH_MAX];
  EXPECT_STREQ(realpath(path.c_str(), resolved), path.c_str());  // already canonical
  EXPECT_FALSE(GetModuleFilePath(nullptr, &path));
}

TEST(CurrentFolderTest, ChangeAndReadBack) {
  ScopedTempFolder temp;
  std::string before;
  ASSERT_TRUE(GetCurrentFolder(&before));
  ASSERT_TRUE(ChangeCurrentFolder(temp.path().c_str()));
  std::string now;
  // EXPECT, not ASSERT, so a failure here still reaches the line that restores the folder.
  EXPECT_TRUE(GetCurrentFolder(&now));
  EXPECT_TRUE(ChangeCurrentFolder(before.c_str()));
  char resolved[PATH_MAX];
  // getcwd gives a path free of links, while the temporary folder's name may hold some, so the
  // expected side is resolved first.
  EXPECT_EQ(now, realpath(temp.path().c_str(), resolved));
  EXPECT_FALSE(ChangeCurrentFolder(temp.Join("missing").c_str()));
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied because setenv may overwrite or move what getenv returned. name is
  // kept as a pointer and must outlive the object; a null value means unset, which is not the same
  // as empty.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserCacheFolderTest, FollowsTheXdgRules) {
  struct {
    const char* xdg_cache_home;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/xdg/cache", "/home/u", "/xdg/cache"},
      {"relative/cache", "/home/u", "/home/u/.cache"},  // relative values are ignored
      {"", "/home/u", "/home/u/.cache"},
      {nullptr, "/home/u", "/home/u/.cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xdg_cache_home ? c.xdg_cache_home : "(unset)");
    // Both go out of scope at the end of each pass, so no case sees the values of the one before.
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdg_cache_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserCacheFolder(), c.expected);
  }
}

TEST(UserCacheFolderTest, WithoutHomeAsksThePasswordDatabase) {
  // With both variables gone, the password database is the only source left.
  ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  std::string folder = UserCacheFolder();
  if (folder.empty()) GTEST_SKIP() << "this account has no home folder";
  EXPECT_EQ(folder[0], '/');
  EXPECT_EQ(folder.substr(folder.size() - 7), "/.cache");
}

}  // namespace
}  // namespace file_system
}  // namespace signpost
