#include "embedded/module_search.h"

#include <gtest/gtest.h>

namespace signpost {
namespace {

// The folder the first engine worker is started from, for the module path a host is given.
TEST(ModuleSearchTest, TheFirstModuleFolderIsTheGivenPathsOrNone) {
  EXPECT_EQ(FirstModuleFolder("/opt/signpost/libsignpost.so"), "/opt/signpost");
  EXPECT_EQ(FirstModuleFolder("build/module/libsignpost.so"), "build/module");
  // A bare name is found along the library path: never in the current folder.
  EXPECT_EQ(FirstModuleFolder("libsignpost.so"), "");
}

}  // namespace
}  // namespace signpost
