// The built libsignpost-detect.so.1 as the discovery agent sees it: loaded by path, its one
// export found by name.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/auto_proxy_detection.h"
#include "platform/scoped_temp_folder.h"

namespace signpost {
namespace {

class DetectLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of a test.
    handle_ = dlopen(SIGNPOST_DETECT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    detect_ =
        reinterpret_cast<DetectAutoProxyUrlFunction>(dlsym(handle_, kDetectAutoProxyUrlSymbol));
    ASSERT_NE(detect_, nullptr);
    ASSERT_FALSE(leases_.path().empty());
    // Points the lease search at an empty temporary folder, so a test has a lease only if it
    // writes one.
    ASSERT_EQ(setenv("SIGNPOST_LEASE_DIRS", leases_.path().c_str(), 1), 0);
    ASSERT_EQ(setenv("SIGNPOST_NM_BUS", "", 1), 0);  // not the machine's NetworkManager
  }
  // GoogleTest runs this even when an assertion ended SetUp early, so handle_ may still be null.
  void TearDown() override {
    unsetenv("SIGNPOST_LEASE_DIRS");
    unsetenv("SIGNPOST_NM_BUS");
    if (handle_ != nullptr) dlclose(handle_);
  }

  void* handle_ = nullptr;
  DetectAutoProxyUrlFunction detect_ = nullptr;
  ScopedTempFolder leases_;
};

TEST_F(DetectLibraryTest, FileNameIsTheOneTheAgentLoads) {
  std::string path = SIGNPOST_DETECT_PATH;
  EXPECT_EQ(path.substr(path.rfind('/') + 1), kAutoProxyDetectionLibrary);
}

TEST_F(DetectLibraryTest, AnswersTheLeaseUrlThroughDhcp) {
  // The doubled backslash puts the four characters \000 in the file, an octal escape for a NUL
  // byte that must not show up in the URL.
  ASSERT_TRUE(leases_.WriteFile("dhclient.eth0.leases",
                                "lease {\n  interface \"eth0\";\n"
                                "  option wpad \"http://wpad.corp.example/wpad.dat\\000\";\n"
                                "  expire never;\n}\n"));
  char url[256];
  EXPECT_NE(detect_(url, sizeof url, kDetectThroughDhcp), 0);
  EXPECT_STREQ(url, "http://wpad.corp.example/wpad.dat");
}

TEST_F(DetectLibraryTest, FailsWithAnEmptyBufferWithoutALease) {
  // The old content proves that the library itself empties the buffer on failure.
  char url[256] = "stale";
  EXPECT_EQ(detect_(url, sizeof url, kDetectThroughDhcp), 0);
  EXPECT_STREQ(url, "");
}

TEST_F(DetectLibraryTest, ExportsOnlyTheDetection) {
  // These are the mangled names of SystemNameResolves(const char*) and DhcpWpadUrl(long). A
  // changed signature changes the name, so the strings must follow it to keep the test meaningful.
  EXPECT_EQ(dlsym(handle_, "_ZN8signpost18SystemNameResolvesEPKc"), nullptr);
  EXPECT_EQ(dlsym(handle_, "_ZN8signpost11DhcpWpadUrlEl"), nullptr);
}

}  // namespace
}  // namespace signpost
