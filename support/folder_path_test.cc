/*
 * Exercises the folder path class mostly against real files in a temporary folder, with two tests
 * that need only the path text. The fixtures build on one another: the base one hands out folder
 * objects for names below the temporary folder, and the derived ones first lay out a tree or a
 * plain file there. Results are checked twice where possible, by the answer of the call and by a
 * separate look at the disk. Environment variables and the current directory belong to the whole
 * process, so tests that change them put them back before they end.
 */
#include "support/folder_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "platform/file_system.h"
#include "platform/scoped_temp_folder.h"

namespace signpost {
namespace {

// lstat describes a symbolic link itself, not its target. The mask drops the file type bits, so a
// folder with mode 040700 answers 0700. A missing entry answers 0, which none of the expected
// modes equals.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Unlike FolderPath::Exists, this also answers for plain files and asks the disk without going
// through the class under test.
bool Exists(const std::string& path) { return file_system::EntryExists(path.c_str()); }

// One separator goes at most, so "/a/b//" becomes "/a/b/", and a path of one character is never
// shortened, which keeps "/". A backslash is not a separator here, so "C:\" stays whole.
TEST(FolderPathTest, SetPathNormalisedDropsOneTrailingSeparator) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"/", "/"},      {"//", "/"}, {"/dir/", "/dir"}, {"/dir", "/dir"}, {"/a/b//", "/a/b/"},
      {"rel/", "rel"}, {"", ""},    {"C:", "C:"},      {"C:\\", "C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FolderPath folder;
    folder.SetPathNormalised(c.text);
    EXPECT_EQ(folder.Path(), c.expected);
  }
}

// The trailing separator is the witness: SetPath keeps it, and a null given to SetPathNormalised
// must return before any trimming, or "/kept/" would turn into "/kept".
TEST(FolderPathTest, NullTextsLeaveThePath) {
  FolderPath folder;
  folder.SetPath("/kept/");
  folder.SetPath(nullptr);
  EXPECT_EQ(folder.Path(), "/kept/");
  folder.SetPathNormalised(nullptr);
  EXPECT_EQ(folder.Path(), "/kept/");
}

class FolderPathOnDiskTest : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs with an
  // empty temporary path.
  void SetUp() override { ASSERT_FALSE(temp_.path().empty()); }
  // A folder object for name inside the temporary folder, or for the folder itself.
  std::unique_ptr<FolderPath> At(const std::string& name) {
    // Held by pointer because a FolderPath can be neither copied nor moved. SetPath is used
    // instead of the normalising setter so that a trailing separator in name reaches the tests.
    auto folder = std::make_unique<FolderPath>();
    folder->SetPath(name.empty() ? temp_.path().c_str() : temp_.Join(name).c_str());
    return folder;
  }
  ScopedTempFolder temp_;
};

// A link to a folder counts as existing here, although a walk reports the same link as a file.
TEST_F(FolderPathOnDiskTest, ExistsOnlyForFolders) {
  ASSERT_TRUE(temp_.WriteFile("file", "x"));
  ASSERT_TRUE(temp_.MakeFolder("sub"));
  ASSERT_EQ(symlink(temp_.Join("sub").c_str(), temp_.Join("link").c_str()), 0);
  struct {
    std::string path;
    bool exists;
  } cases[] = {
      {temp_.path(), true},
      {temp_.path() + "/", true},
      {temp_.Join("sub"), true},
      {temp_.Join("link"), true},
      {temp_.Join("file"), false},
      {temp_.Join("none"), false},
      {"/", true},
      {"", false},
      {".", false},  // a leading dot never exists, whatever is on disk
      {"./", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FolderPath folder;
    folder.SetPath(c.path.c_str());
    EXPECT_EQ(folder.Exists(), c.exists);
  }
}

// A relative name is joined to the object's folder. "elsewhere/relative" is therefore looked for
// at folder/elsewhere/relative, which does not exist, so the call fails and the file created under
// elsewhere must survive.
TEST_F(FolderPathOnDiskTest, DeleteFileTakesNamesInsideTheFolder) {
  ASSERT_TRUE(temp_.MakeFolder("folder"));
  ASSERT_TRUE(temp_.MakeFolder("folder/sub"));
  ASSERT_TRUE(temp_.MakeFolder("elsewhere"));
  struct {
    std::string create;  // relative to the temporary folder; empty: nothing
    const char* folder;  // the FolderPath's folder, relative to the temporary folder
    std::string name;    // handed to DeleteFile
    bool deleted;
  } cases[] = {
      {"folder/plain", "folder", "plain", true},
      {"folder/slash", "folder/", "slash", true},
      {"folder/sub/nested", "folder", "sub/nested", true},
      {"elsewhere/absolute", "folder", temp_.Join("elsewhere/absolute"), true},
      {"folder/read-only", "folder", "read-only", true},
      {"elsewhere/relative", "folder", "elsewhere/relative", false},  // taken inside folder
      {"", "folder", "missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.create.empty()) {
      ASSERT_TRUE(temp_.WriteFile(c.create, "x"));
    }
    if (c.name == "read-only") {
      ASSERT_EQ(chmod(temp_.Join(c.create).c_str(), 0444), 0);
    }
    EXPECT_EQ(At(c.folder)->DeleteFile(c.name.c_str()), c.deleted);
    if (!c.create.empty()) {
      // One check serves both outcomes: a reported deletion must have removed the file, and a
      // reported failure must have left it.
      EXPECT_EQ(Exists(temp_.Join(c.create)), !c.deleted);
    }
  }
}

// Mode 0500 lacks the owner's write bit, so the folder would look read-only to DeleteFile. The
// folder test made before the mode change is what keeps the 0500.
TEST_F(FolderPathOnDiskTest, DeleteFileLeavesFoldersAndTheirModes) {
  ASSERT_TRUE(temp_.MakeFolder("folder"));
  ASSERT_TRUE(temp_.MakeFolder("folder/sub"));
  ASSERT_EQ(chmod(temp_.Join("folder/sub").c_str(), 0500), 0);
  EXPECT_FALSE(At("folder")->DeleteFile("sub"));
  EXPECT_EQ(ModeOf(temp_.Join("folder/sub")), 0500u);
  EXPECT_FALSE(At("folder")->DeleteFile(nullptr));
}

// Every entry a walk gives, full path to kind.
std::map<std::string, EntryKind> WalkAll(FolderPath& folder, const char* pattern,
                                         uint16_t size = 4096) {
  // A map makes the comparison independent of the order in which the file system lists entries.
  std::map<std::string, EntryKind> found;
  std::vector<char> out(size);
  for (EntryKind kind = folder.FindFirst(pattern, out.data(), size); kind != EntryKind::kNone;
       kind = folder.FindNext(out.data(), size)) {
    found[out.data()] = kind;
  }
  return found;
}

TEST_F(FolderPathOnDiskTest, WalkGivesFullPathsWithoutDotEntries) {
  ASSERT_TRUE(temp_.WriteFile("a.pac", "a"));
  ASSERT_TRUE(temp_.WriteFile(".hidden", "h"));
  ASSERT_TRUE(temp_.MakeFolder("sub"));
  ASSERT_EQ(symlink(temp_.Join("sub").c_str(), temp_.Join("link").c_str()), 0);
  std::map<std::string, EntryKind> expected = {
      {temp_.Join("a.pac"), EntryKind::kFile},
      {temp_.Join(".hidden"), EntryKind::kFile},
      {temp_.Join("sub"), EntryKind::kFolder},
      {temp_.Join("link"), EntryKind::kFile},  // never followed
  };
  // Both spellings must give identical entry paths, because a separator is added only when the
  // path does not already end with one.
  for (const std::string& text : {temp_.path(), temp_.path() + "/"}) {
    SCOPED_TRACE(text);
    FolderPath folder;
    folder.SetPath(text.c_str());
    EXPECT_EQ(WalkAll(folder, FolderPath::kMatchAll), expected);
    std::map<std::string, EntryKind> pac = {{temp_.Join("a.pac"), EntryKind::kFile}};
    // Reuses the object that has just finished a walk; FindFirst closes the old search before
    // opening the next.
    EXPECT_EQ(WalkAll(folder, "*.pac"), pac);
    EXPECT_TRUE(WalkAll(folder, "none*").empty());
  }
}

TEST_F(FolderPathOnDiskTest, EntriesThatDoNotFitAreNeverAnswered) {
  ASSERT_TRUE(temp_.WriteFile("short", "x"));
  ASSERT_TRUE(temp_.WriteFile("a-much-longer-name", "x"));
  auto folder_owner = At("");
  FolderPath& folder = *folder_owner;
  // Room for the path, '/', "short" and the terminator, and not one byte more.
  auto size = static_cast<uint16_t>(temp_.path().size() + 1 + 5 + 1);
  std::map<std::string, EntryKind> expected = {{temp_.Join("short"), EntryKind::kFile}};
  // The longer name is skipped without ending the walk, so "short" is found whichever of the two
  // is listed first.
  EXPECT_EQ(WalkAll(folder, "*", size), expected);
  EXPECT_TRUE(WalkAll(folder, "*", static_cast<uint16_t>(size - 1)).empty());
  char out[8] = "kept";
  EXPECT_EQ(folder.FindFirst("*", out, sizeof out), EntryKind::kNone);
  // Nothing may be written to out unless an entry is answered, so the earlier text has to be
  // intact.
  EXPECT_STREQ(out, "kept");
  EXPECT_EQ(folder.FindFirst("*", nullptr, 4096), EntryKind::kNone);
}

// The end of a walk is a lasting state: further calls keep answering kNone until FindFirst opens a
// new one. A missing folder and a null pattern are answered the same way as an empty walk.
TEST_F(FolderPathOnDiskTest, WalkEndsAndStaysEnded) {
  ASSERT_TRUE(temp_.WriteFile("only", "x"));
  auto folder_owner = At("");
  FolderPath& folder = *folder_owner;
  char out[4096];
  EXPECT_EQ(folder.FindNext(out, sizeof out), EntryKind::kNone);  // no walk yet
  EXPECT_EQ(folder.FindFirst("*", out, sizeof out), EntryKind::kFile);
  EXPECT_EQ(folder.FindNext(out, sizeof out), EntryKind::kNone);
  EXPECT_EQ(folder.FindNext(out, sizeof out), EntryKind::kNone);
  EXPECT_EQ(folder.FindFirst("*", out, sizeof out), EntryKind::kFile);  // a new walk
  EXPECT_EQ(At("missing")->FindFirst("*", out, sizeof out), EntryKind::kNone);
  EXPECT_EQ(folder.FindFirst(nullptr, out, sizeof out), EntryKind::kNone);
}

// Both levels are checked because the missing parent must be as private as the folder asked for.
// Create answers by Exists, so repeating it succeeds, while a plain file in the way or an empty
// path gives false.
TEST_F(FolderPathOnDiskTest, CreateMakesPrivateFolders) {
  auto folder = At("a/b");
  EXPECT_TRUE(folder->Create());
  EXPECT_EQ(ModeOf(temp_.Join("a")), 0700u);
  EXPECT_EQ(ModeOf(temp_.Join("a/b")), 0700u);
  EXPECT_TRUE(folder->Create());  // already there
  ASSERT_TRUE(temp_.WriteFile("file", "x"));
  EXPECT_FALSE(At("file")->Create());
  EXPECT_FALSE(FolderPath().Create());
}

TEST_F(FolderPathOnDiskTest, RemoveFolderOnlyWhenEmpty) {
  ASSERT_TRUE(temp_.MakeFolder("full"));
  ASSERT_TRUE(temp_.WriteFile("full/file", "x"));
  ASSERT_TRUE(temp_.MakeFolder("empty"));
  EXPECT_FALSE(At("full")->RemoveFolder());
  auto empty = At("empty");
  char out[4096];
  // Leaves a finished walk on the object, so the removal below also covers closing it. The later
  // FindNext must then find no walk to continue.
  EXPECT_EQ(empty->FindFirst("*", out, sizeof out), EntryKind::kNone);
  EXPECT_TRUE(empty->RemoveFolder());
  EXPECT_FALSE(Exists(temp_.Join("empty")));
  EXPECT_EQ(empty->FindNext(out, sizeof out), EntryKind::kNone);
}

TEST_F(FolderPathOnDiskTest, FreeSpaceNeedsAnExistingFolder) {
  EXPECT_TRUE(At("")->HasFreeSpace());
  EXPECT_FALSE(At("missing")->HasFreeSpace());
  EXPECT_FALSE(FolderPath().IsRemovableOrOptical());
}

// A tree with every kind of entry, and a folder outside it that a link points at.
class DeleteTreeTest : public FolderPathOnDiskTest {
 protected:
  // The folders are listed parents first, as each is made inside one already there. Despite its
  // name, tree/locked keeps its ordinary mode; only the file inside it is made read-only.
  void SetUp() override {
    FolderPathOnDiskTest::SetUp();
    for (const char* folder : {"outside", "tree", "tree/a", "tree/a/b", "tree/locked"}) {
      ASSERT_TRUE(temp_.MakeFolder(folder));
    }
    for (const char* file : {"outside/precious", "tree/top", "tree/.hidden", "tree/a/b/deep",
                             "tree/read-only", "tree/locked/inside"}) {
      ASSERT_TRUE(temp_.WriteFile(file, "x"));
    }
    ASSERT_EQ(chmod(temp_.Join("tree/read-only").c_str(), 0444), 0);
    ASSERT_EQ(chmod(temp_.Join("tree/locked/inside").c_str(), 0444), 0);
    ASSERT_EQ(symlink(temp_.Join("outside").c_str(), temp_.Join("tree/a/link").c_str()), 0);
  }
};

// The link in tree/a is walked as a file, so DeleteFile removes the link itself and
// outside/precious is never reached.
TEST_F(DeleteTreeTest, RecursiveDeleteRemovesTheTreeAndStaysInside) {
  EXPECT_TRUE(At("tree")->DeleteTree(true));
  EXPECT_FALSE(Exists(temp_.Join("tree")));
  EXPECT_TRUE(Exists(temp_.Join("outside/precious")));
}

// For "tree/" the prefix is 5 bytes, so the entry "tree/top" is deleted by the name "top". Passing
// the full entry path would join it again into "tree/tree/top" and leave the file behind.
TEST_F(DeleteTreeTest, RelativePathsDeleteTheirOwnEntries) {
  std::string before;
  ASSERT_TRUE(file_system::GetCurrentFolder(&before));
  ASSERT_EQ(chdir(temp_.path().c_str()), 0);
  FolderPath tree;
  tree.SetPath("tree/");
  bool deleted = tree.DeleteTree(true);
  // Goes back before any expectation is checked, since later tests share the process's current
  // directory.
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(Exists(temp_.Join("tree")));
  EXPECT_TRUE(Exists(temp_.Join("outside/precious")));
}

// Without recurse a filled folder makes the removal fail and its contents stay. Once "deep" is
// gone, tree/a/b is empty and the same call succeeds.
TEST_F(DeleteTreeTest, WithoutRecurseOnlyTheFolderItselfIsTried) {
  EXPECT_FALSE(At("tree")->DeleteTree(false));
  EXPECT_TRUE(Exists(temp_.Join("tree/top")));
  EXPECT_TRUE(Exists(temp_.Join("tree/a/b/deep")));
  auto b = At("tree/a/b");
  ASSERT_TRUE(b->DeleteFile("deep"));
  EXPECT_TRUE(b->DeleteTree(false));
  EXPECT_FALSE(Exists(temp_.Join("tree/a/b")));
}

// DeleteTree returns true as soon as Exists is false, which covers the missing folder, the empty
// path and ".".
TEST_F(DeleteTreeTest, MissingOrDotFoldersCountAsDeleted) {
  EXPECT_TRUE(At("missing")->DeleteTree(true));
  EXPECT_TRUE(FolderPath().DeleteTree(true));
  FolderPath dot;
  dot.SetPath(".");
  EXPECT_TRUE(dot.DeleteTree(true));  // never "exists", so nothing is touched
  EXPECT_TRUE(Exists(temp_.Join("tree/top")));
}

// Each level recurses with its own entry buffer and its own walk, so 300 nested folders check that
// the depth is bearable. The path below the temporary folder grows to 604 characters, 4 for "tree"
// and 2 per level.
TEST_F(DeleteTreeTest, DeepTreesAreDeletedWhole) {
  std::string deep = "tree";
  for (int level = 0; level < 300; ++level) {
    deep += "/d";
    ASSERT_TRUE(temp_.MakeFolder(deep));
  }
  ASSERT_TRUE(temp_.WriteFile(deep + "/leaf", "x"));
  EXPECT_TRUE(At("tree")->DeleteTree(true));
  EXPECT_FALSE(Exists(temp_.Join("tree")));
}

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied into a string before Put runs, because setenv may invalidate the
  // pointer getenv returned. The name is kept only as a pointer and must outlive the object.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    Put(value);
  }
  ~ScopedEnv() { Put(old_); }

 private:
  // An empty string sets the variable to an empty value, which is different from no value, which
  // removes it. The destructor relies on this to restore a variable that was not set before.
  void Put(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// The plain file serves as a candidate that can never become a folder.
class ChooseBaseFolderTest : public FolderPathOnDiskTest {
 protected:
  void SetUp() override {
    FolderPathOnDiskTest::SetUp();
    ASSERT_TRUE(temp_.WriteFile("file", "x"));
  }
};

// The null module skips the middle candidate, leaving the environment and then the cache folder.
// With home naming a plain file, creation fails and the choice moves to xdg/signpost, so the name
// "n" gives xdg/signpost/n.
TEST_F(ChooseBaseFolderTest, TakesTheFirstCandidateThatCanBeCreated) {
  struct {
    const char* what;
    std::optional<std::string> home;  // SIGNPOST_HOME
    std::optional<std::string> xdg;   // XDG_CACHE_HOME
    const char* name;
    std::string expected;  // empty: no base folder
    std::string created;
  } cases[] = {
      {"the environment names a new folder", temp_.Join("home/new"), temp_.Join("xdg"), "cache",
       temp_.Join("home/new/cache"), temp_.Join("home/new")},
      {"one separator before the name", temp_.path() + "/", temp_.Join("xdg"), "cache",
       temp_.Join("cache"), temp_.path()},
      {"no name, nothing appended", temp_.Join("home"), temp_.Join("xdg"), nullptr,
       temp_.Join("home"), temp_.Join("home")},
      {"empty name, nothing appended", temp_.Join("home"), temp_.Join("xdg"), "",
       temp_.Join("home"), temp_.Join("home")},
      {"a file in the environment falls back to the cache folder", temp_.Join("file"),
       temp_.Join("xdg"), "n", temp_.Join("xdg/signpost/n"), temp_.Join("xdg/signpost")},
      {"an empty environment value falls back", std::string(), temp_.Join("xdg/"), "n",
       temp_.Join("xdg/signpost/n"), temp_.Join("xdg/signpost")},
      {"nothing can be created", std::nullopt, temp_.Join("file"), "n", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv home(FolderPath::kHomeVariable, c.home);
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
    FolderPath folder;
    // A starting path that no case expects shows that success replaces it and failure clears it.
    folder.SetPath("/before");
    EXPECT_EQ(folder.ChooseBaseFolder(nullptr, c.name), !c.expected.empty());
    EXPECT_EQ(folder.Path(), c.expected);
    if (!c.created.empty()) {
      EXPECT_TRUE(file_system::IsFolder(c.created.c_str()));
    }
    // Only the base is created; the appended name must not be. Cases without a name are left out
    // because their expected path is the base itself, which does exist.
    if (!c.expected.empty() && c.name && *c.name) {
      EXPECT_FALSE(Exists(c.expected));
    }
  }
}

TEST_F(ChooseBaseFolderTest, TheModuleFolderComesBeforeTheCacheFolder) {
  // Any address inside a loaded library identifies its module; this function belongs to the C
  // library, whose file lies in a folder that already exists.
  void* libc_address = dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
  ASSERT_NE(libc_address, nullptr);
  std::string library;
  ASSERT_TRUE(file_system::GetModuleFilePath(libc_address, &library));
  ScopedEnv home(FolderPath::kHomeVariable, std::nullopt);
  ScopedEnv xdg("XDG_CACHE_HOME", temp_.Join("xdg"));
  FolderPath folder;
  EXPECT_TRUE(folder.ChooseBaseFolder(libc_address, "x"));
  EXPECT_EQ(folder.Path(), library.substr(0, library.rfind('/')) + "/x");
  // The cache candidate would have been created by being tried, so its absence shows that the
  // choice stopped at the module folder.
  EXPECT_FALSE(Exists(temp_.Join("xdg")));
}

// Records the candidates it is asked about and accepts none.
class RefusingFolderPath : public FolderPath {
 public:
  // The candidate is already the object's path when this is called, so Path() reads it. Refusing
  // without calling Create keeps made-up folders such as /from/env off the disk.
  bool AcceptsAsBase() override {
    tried.push_back(Path());
    return false;
  }
  std::vector<std::string> tried;
};

// With every candidate refused, the order of all three can be seen. The name is appended only
// after one is accepted, so it appears in no recorded path.
TEST_F(ChooseBaseFolderTest, CandidatesComeInOrderAndAFailureEmptiesThePath) {
  void* libc_address = dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
  std::string library;
  ASSERT_TRUE(file_system::GetModuleFilePath(libc_address, &library));
  ScopedEnv home(FolderPath::kHomeVariable, std::string("/from/env"));
  ScopedEnv xdg("XDG_CACHE_HOME", std::string("/from/xdg"));
  RefusingFolderPath folder;
  folder.SetPath("/before");
  EXPECT_FALSE(folder.ChooseBaseFolder(libc_address, "name"));
  std::vector<std::string> expected = {"/from/env", library.substr(0, library.rfind('/')),
                                       "/from/xdg/signpost"};
  EXPECT_EQ(folder.tried, expected);
  EXPECT_EQ(folder.Path(), "");
}

TEST_F(FolderPathOnDiskTest, CurrentDirectoryBothWays) {
  std::string before;
  ASSERT_TRUE(file_system::GetCurrentFolder(&before));
  ASSERT_TRUE(At("")->MakeCurrentDirectory());
  FolderPath current;
  // The result is stored and checked only after the directory is restored, so a failed read cannot
  // strand later tests in the temporary folder.
  bool read = current.SetToCurrentDirectory();
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_TRUE(read);
  char resolved[PATH_MAX];
  // The system reports the current directory with symbolic links resolved, so the temporary path
  // is resolved too before the two are compared.
  EXPECT_EQ(current.Path(), realpath(temp_.path().c_str(), resolved));
  EXPECT_FALSE(At("missing")->MakeCurrentDirectory());
}

}  // namespace
}  // namespace signpost
