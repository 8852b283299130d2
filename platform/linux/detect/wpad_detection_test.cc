#include "platform/linux/detect/wpad_detection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/auto_proxy_detection.h"
#include "platform/linux/detect/lease_files.h"
#include "platform/linux/detect/network_manager_wpad.h"
#include "platform/scoped_temp_folder.h"

namespace signpost {
namespace {

constexpr int64_t kNow = 1800000000;

std::string Lease(const std::string& url) {
  return "lease {\n  interface \"eth0\";\n  option wpad \"" + url +
         "\";\n  expire epoch 1900000000;\n}\n";
}

bool SetModified(const std::string& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Lease fixtures in a temporary folder that the lease folder variable points to.
class LeaseFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_EQ(setenv(kLeaseFoldersVariable, folder_.path().c_str(), 1), 0);
    // The machine's own NetworkManager stays out of what the leases decide.
    ASSERT_EQ(setenv(kNetworkManagerBusVariable, "", 1), 0);
  }
  void TearDown() override {
    unsetenv(kLeaseFoldersVariable);
    unsetenv(kNetworkManagerBusVariable);
  }

  void Write(const std::string& name, const std::string& text, time_t modified) {
    ASSERT_TRUE(folder_.WriteFile(name, text));
    ASSERT_TRUE(SetModified(folder_.Join(name), modified));
  }

  ScopedTempFolder folder_;
};

TEST_F(LeaseFolderTest, NewestLeaseFileWins) {
  Write("dhclient.eth0.leases", Lease("http://older/wpad.dat"), 1000);
  Write("dhclient.wlan0.leases", Lease("http://newer/wpad.dat"), 2000);
  Write("dhclient.eth1.leases", "lease { interface \"eth1\"; }\n", 3000);
  EXPECT_EQ(DhcpWpadUrl(kNow), "http://newer/wpad.dat");
}

TEST_F(LeaseFolderTest, SkipsHiddenFilesFoldersAndPipes) {
  Write(".hidden", Lease("http://hidden/"), 3000);
  ASSERT_TRUE(folder_.MakeFolder("sub"));
  ASSERT_EQ(mkfifo(folder_.Join("pipe").c_str(), 0600), 0);
  Write("lease", Lease("http://plain/"), 1000);
  EXPECT_EQ(ListLeaseFiles(LeaseFolders()), std::vector<std::string>{folder_.Join("lease")});
  std::string text;
  EXPECT_FALSE(ReadLeaseText(folder_.Join("pipe"), &text));
  EXPECT_FALSE(ReadLeaseText(folder_.Join("sub"), &text));
  EXPECT_EQ(DhcpWpadUrl(kNow), "http://plain/");
}

TEST_F(LeaseFolderTest, VariableListsSeveralFolders) {
  ScopedTempFolder second;
  ASSERT_TRUE(second.WriteFile("networkd", "OPTION_252=687474703a2f2f6e2f\n"));
  std::string list = ":" + folder_.path() + "::" + second.path() + ":/nonexistent:";
  ASSERT_EQ(setenv(kLeaseFoldersVariable, list.c_str(), 1), 0);
  std::vector<LeaseFolder> folders = LeaseFolders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[1].path, second.path());
  EXPECT_EQ(DhcpWpadUrl(kNow), "http://n/");
}

TEST_F(LeaseFolderTest, EmptyVariableNamesNoFolder) {
  Write("lease", Lease("http://plain/"), 1000);
  ASSERT_EQ(setenv(kLeaseFoldersVariable, "", 1), 0);
  EXPECT_TRUE(LeaseFolders().empty());
  EXPECT_EQ(DhcpWpadUrl(kNow), "");
}

TEST_F(LeaseFolderTest, LongFileIsReadFromItsEnd) {
  std::string filler;
  while (filler.size() <= kMaxLeaseText) filler += "# padding line of a long lease file\n";
  Write("long", Lease("http://first/") + filler + Lease("http://last/"), 1000);
  std::string text;
  ASSERT_TRUE(ReadLeaseText(folder_.Join("long"), &text));
  EXPECT_LE(text.size(), kMaxLeaseText);
  EXPECT_EQ(text.compare(0, 2, "# "), 0);
  EXPECT_EQ(DhcpWpadUrl(kNow), "http://last/");
}

struct ResolverLog {
  static bool answer;
  static std::vector<std::string> names;
  static bool Resolves(const char* name) {
    names.push_back(name);
    return answer;
  }
};
bool ResolverLog::answer = false;
std::vector<std::string> ResolverLog::names;

TEST_F(LeaseFolderTest, DetectionTriesDhcpThenDns) {
  struct {
    const char* name;
    const char* lease_url;  // null: no lease file
    uint32_t flags;
    bool resolves;
    uint32_t size;
    int result;
    std::string url;
    std::vector<std::string> looked_up;
  } cases[] = {
      {"dhcp",
       "http://dhcp/wpad.dat",
       kDetectThroughDhcp,
       true,
       256,
       1,
       "http://dhcp/wpad.dat",
       {}},
      {"dhcp before dns", "http://dhcp/wpad.dat", 3, true, 256, 1, "http://dhcp/wpad.dat", {}},
      {"dns alone ignores leases",
       "http://dhcp/wpad.dat",
       kDetectThroughDns,
       true,
       256,
       1,
       kWpadDnsUrl,
       {"wpad"}},
      {"dns after dhcp found nothing", nullptr, 3, true, 256, 1, kWpadDnsUrl, {"wpad"}},
      {"nothing found", nullptr, 3, false, 256, 0, "", {"wpad"}},
      {"dhcp only, no lease", nullptr, kDetectThroughDhcp, true, 256, 0, "", {}},
      {"no flags", "http://dhcp/wpad.dat", 0, true, 256, 0, "", {}},
      {"exact fit", "http://d/", kDetectThroughDhcp, true, 10, 1, "http://d/", {}},
      {"one byte short is not truncated", "http://d/", kDetectThroughDhcp, true, 9, 0, "", {}},
      {"too long for dhcp falls back to dns",
       "http://dhcp.example.com/wpad.dat",
       3,
       true,
       21,
       1,
       kWpadDnsUrl,
       {"wpad"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempFolder leases;
    if (c.lease_url != nullptr) {
      ASSERT_TRUE(leases.WriteFile("lease", Lease(c.lease_url)));
    }
    ASSERT_EQ(setenv(kLeaseFoldersVariable, leases.path().c_str(), 1), 0);
    ResolverLog::answer = c.resolves;
    ResolverLog::names.clear();
    std::string url(c.size + 8, 'x');
    EXPECT_EQ(DetectAutoProxyUrlWith(url.data(), c.size, c.flags, ResolverLog::Resolves), c.result);
    EXPECT_EQ(std::string(url.c_str()), c.url);
    EXPECT_EQ(url.substr(c.size), std::string(8, 'x')) << "wrote past the buffer";
    EXPECT_EQ(ResolverLog::names, c.looked_up);
  }
}

TEST(WpadDetectionTest, NoBufferIsAFailureThatWritesNothing) {
  char url[4] = "abc";
  EXPECT_EQ(DetectAutoProxyUrlWith(url, 0, 3, [](const char*) { return true; }), 0);
  EXPECT_STREQ(url, "abc");
  EXPECT_EQ(DetectAutoProxyUrlWith(nullptr, 256, 3, [](const char*) { return true; }), 0);
}

TEST(WpadDetectionTest, SystemResolverAnswersForLocalhost) {
  EXPECT_TRUE(SystemNameResolves("localhost"));
}

}  // namespace
}  // namespace signpost
