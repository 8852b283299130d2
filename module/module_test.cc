#include <dlfcn.h>

#include <cstdint>

#include "gtest/gtest.h"
#include "host/status.h"
#include "module/live_objects.h"

namespace signpost {
namespace {

TEST(LiveObjectsTest, CanUnloadFollowsTheCount) {
  EXPECT_EQ(CanUnloadModule(), S_OK);
  NoteObjectCreated();
  EXPECT_EQ(CanUnloadModule(), E_FAIL);
  NoteObjectDestroyed();
  EXPECT_EQ(CanUnloadModule(), S_OK);
}

TEST(ModuleTest, ExportsCanUnloadWithCLinkage) {
  void* module = dlopen(SIGNPOST_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto can_unload = reinterpret_cast<int32_t (*)()>(dlsym(module, "CanUnload"));
  ASSERT_NE(can_unload, nullptr);
  EXPECT_EQ(can_unload(), S_OK);
  dlclose(module);
}

}  // namespace
}  // namespace signpost
