/*
 * Checks the module from two sides. The first tests call the live-object count and the folder
 * table directly, and the ModuleTest ones open the built library and reach its functions by name.
 * The count is shared state, so a test that raises it has to lower it again before it ends.
 */
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "gtest/gtest.h"
#include "host/resolver_interfaces.h"
#include "host/status.h"
#include "module/live_objects.h"
#include "module/module_folder_table.h"
#include "platform/file_system.h"
#include "platform/scoped_temp_folder.h"

namespace signpost {
namespace {

TEST(LiveObjectsTest, CanUnloadFollowsTheCount) {
  EXPECT_EQ(CanUnloadModule(), S_OK);
  // The count must be back at zero afterwards, because later checks in this process expect S_OK.
  NoteObjectCreated();
  EXPECT_EQ(CanUnloadModule(), E_FAIL);
  NoteObjectDestroyed();
  EXPECT_EQ(CanUnloadModule(), S_OK);
}

TEST(ModuleFolderTableTest, OneTableForTheModule) {
  EXPECT_EQ(&ModuleFolderTable(), &ModuleFolderTable());
  // The written \0 and the literal's own terminator leave two NULs at the end. The path goes in
  // without a final slash and is read back with one.
  EXPECT_EQ(ModuleFolderTable().SetFolders("Cache=/var/cache/signpost\0"), S_OK);
  const char* cache = ModuleFolderTable().GetWellKnownFolder(FolderTable::kCacheFolder);
  ASSERT_NE(cache, nullptr);
  EXPECT_STREQ(cache, "/var/cache/signpost/");
}

// The module loaded the way a host loads it, for the functions it finds by name.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the module's names out of the global lookup.
    module_ = dlopen(SIGNPOST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
  }
  void TearDown() override {
    // TearDown runs even when the ASSERT in SetUp failed, so the handle may be null.
    if (module_) dlclose(module_);
  }
  template <class Function>
  Function* Find(const char* name) {
    // The cast checks nothing: Function has to match the exported signature exactly. An absent
    // name gives null, which the tests assert on before calling.
    return reinterpret_cast<Function*>(dlsym(module_, name));
  }

  void* module_ = nullptr;
};

TEST_F(ModuleTest, ExportsCanUnloadWithCLinkage) {
  auto can_unload = Find<int32_t()>("CanUnload");
  ASSERT_NE(can_unload, nullptr);
  EXPECT_EQ(can_unload(), S_OK);
}

TEST_F(ModuleTest, AnAddressInsideTheModuleNamesItsFile) {
  void* can_unload = dlsym(module_, "CanUnload");
  ASSERT_NE(can_unload, nullptr);
  std::string path;
  ASSERT_TRUE(file_system::GetModuleFilePath(can_unload, &path));
  char resolved[PATH_MAX];
  // The expected path goes through realpath because SIGNPOST_MODULE_PATH may be relative or
  // contain symbolic links.
  ASSERT_NE(realpath(SIGNPOST_MODULE_PATH, resolved), nullptr);
  EXPECT_EQ(path, resolved);
}

TEST_F(ModuleTest, ExportsCreateResolverWhoseLifeCanUnloadFollows) {
  auto create = Find<int32_t(PluginComponent**)>("CreateResolver");
  auto can_unload = Find<int32_t()>("CanUnload");
  ASSERT_NE(create, nullptr);
  ASSERT_NE(can_unload, nullptr);
  PluginComponent* component = nullptr;
  ASSERT_EQ(create(&component), S_OK);
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(can_unload(), E_FAIL);
  uint32_t kind = 0;
  uint32_t capabilities = 0;
  EXPECT_EQ(component->GetInfo(&kind, nullptr, nullptr, nullptr, &capabilities), S_OK);
  EXPECT_EQ(kind, 1u);
  EXPECT_EQ(capabilities, 0xC000129Au);
  // Zero references remain, so create handed over exactly one, and the teardown lowers the live
  // count before CanUnload is asked again.
  EXPECT_EQ(component->Release(), 0u);
  EXPECT_EQ(can_unload(), S_OK);
  EXPECT_EQ(create(nullptr), E_FAIL);
}

TEST_F(ModuleTest, ExportsSetFolders) {
  auto set_folders = Find<int32_t(const char*)>("SetFolders");
  ASSERT_NE(set_folders, nullptr);
  // An entry without '=' and one with an empty value do not make the call fail.
  EXPECT_EQ(set_folders("Cache=/tmp/c\0no-equals\0empty=\0"), S_OK);
  EXPECT_EQ(set_folders(nullptr), S_OK);
}

TEST_F(ModuleTest, ExportsMoveReplacingThatNeverReplacesAFile) {
  auto move_replacing = Find<int32_t(const char*, const char*)>("MoveReplacing");
  ASSERT_NE(move_replacing, nullptr);
  ScopedTempFolder temp;
  ASSERT_TRUE(temp.WriteFile("source", "script"));
  ASSERT_TRUE(temp.WriteFile("taken", "kept"));
  ASSERT_TRUE(temp.MakeFolder("empty"));
  std::string source = temp.Join("source");
  // The refused move comes first: it must leave the source in place for the next one, which
  // replaces an empty folder.
  EXPECT_EQ(move_replacing(source.c_str(), temp.Join("taken").c_str()), E_FAIL);
  EXPECT_EQ(move_replacing(source.c_str(), temp.Join("empty").c_str()), S_OK);
  std::string moved;
  EXPECT_TRUE(file_system::ReadWholeFile(temp.Join("empty").c_str(), 100, &moved));
  EXPECT_EQ(moved, "script");
  std::string kept;
  EXPECT_TRUE(file_system::ReadWholeFile(temp.Join("taken").c_str(), 100, &kept));
  EXPECT_EQ(kept, "kept");
  EXPECT_EQ(move_replacing(nullptr, source.c_str()), E_FAIL);
}

}  // namespace
}  // namespace signpost
