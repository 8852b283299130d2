// The host's own files when they are bad: a settings file that is truncated, not JSON or not
// writable, and a cache folder that is read-only or full. Through the real embedded host and
// module, each run of the host answers; what a person wrote is kept aside, never lost; and a
// copy that could not be written is never replaced by an older one.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "embedded/testing/http_test_server.h"
#include "gtest/gtest.h"
#include "tests/hardening/host_runner.h"
#include "tests/hardening/scratch_folder.h"
#include "tests/hardening/small_tmpfs.h"

namespace signpost {
namespace {

constexpr char kPast[] = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr char kFarFuture[] = "Thu, 01 Dec 2099 16:00:00 GMT";
constexpr char kUrl[] = "http://www.example/";
constexpr char kOldScript[] = "function FindProxyForURL(url, host) { return 'PROXY old:1'; }";
constexpr char kNewScript[] = "function FindProxyForURL(url, host) { return 'PROXY new:1'; }";

class StateFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    server_.Route("/pac", {200, {{"Expires", kPast}}, kOldScript});
  }

  // One run of the host on `state`: open, one request, shut down (which writes back).
  std::string RunOnce(const std::string& state) {
    std::unique_ptr<Host> host = OpenTestHost(TestHostOptions(state, server_.Url("/pac")));
    if (!host) return "(no host)";
    const std::string answer = Describe(ResolveTimed(host.get(), kUrl).answer);
    host->Shutdown();
    return answer;
  }

  HttpTestServer server_;
  ScratchFolder scratch_{"state-fault"};
};

TEST_F(StateFaultTest, BadSettingsAreKeptAsideAndTheHostStartsWithout) {
  std::string binary(300, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 + 1);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated", "{\"LastScriptUrl\": \"http://elsewhere/wpad.dat\", \"DiskIn"},
      {"not JSON", "LastScriptUrl = http://elsewhere/wpad.dat\n"},
      {"binary", binary},
      {"an array", "[\"LastScriptUrl\", \"http://elsewhere/wpad.dat\"]"},
      {"values that are not texts", "{\"DiskIndex\": 5, \"Notes\": {\"kept\": \"by a person\"}}"},
      {"over the size limit", "{\"Notes\": \"" + std::string((1 << 20) + 10, 'n') + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string state = scratch_.Join(std::to_string(&c - cases));
    ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
    const std::string settings = state + "/settings.json";
    ASSERT_TRUE(WriteFileBytes(settings, c.bytes));
    EXPECT_EQ(RunOnce(state), "PROXY old:1");
    EXPECT_EQ(ReadFileBytes(settings + ".corrupt"), c.bytes) << "kept aside byte for byte";
    EXPECT_TRUE(nlohmann::json::parse(ReadFileBytes(settings), nullptr, false).is_object())
        << "replaced by a sound settings file";
    EXPECT_EQ(RunOnce(state), "PROXY old:1") << "and the next run reads it";
  }
}

TEST_F(StateFaultTest, SettingsThatCannotBeWrittenStillLetTheHostAnswer) {
  const std::string state = scratch_.Join("blocked");
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  // A folder where the settings file belongs: no write can replace it, whoever runs this.
  ASSERT_EQ(mkdir((state + "/settings.json").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(state + "/settings.json/kept", "a person's file"));
  EXPECT_EQ(RunOnce(state), "PROXY old:1");
  EXPECT_EQ(RunOnce(state), "PROXY old:1");
  EXPECT_EQ(ReadFileBytes(state + "/settings.json/kept"), "a person's file");
  std::vector<std::string> names = FolderEntries(state);
  std::sort(names.begin(), names.end());
  // The lock file that processes sharing the folder take turns on stays; nothing else.
  EXPECT_EQ(names, (std::vector<std::string>{"cache", "settings.json", "settings.json.lock"}))
      << "no temporary file is left behind";
}

TEST_F(StateFaultTest, AFullStateFolderStillLetsTheHostAnswer) {
  const std::string state = scratch_.Join("full");
  if (!MountSmallTmpfs(state, 256 << 10)) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full state folder not tested";
  }
  ASSERT_EQ(mkdir((state + "/cache").c_str(), 0700), 0);
  ASSERT_TRUE(FillFileSystem(state));
  EXPECT_EQ(RunOnce(state), "PROXY old:1");
  EXPECT_EQ(RunOnce(state), "PROXY old:1");
}

// Run 1 writes the old script's copy, which then expires; then the cache folder breaks. Run 2
// downloads the new script and cannot write its copy; run 3 must not take the old file on
// disk for the new script.
class UnwritableCacheTest : public StateFaultTest {
 protected:
  void CheckNoSupersededCopy(const std::string& state, bool (*breaking)(const std::string&)) {
    const std::string cache = state + "/cache";
    EXPECT_EQ(RunOnce(state), "PROXY old:1");
    std::vector<std::string> copies = FolderEntries(cache);
    ASSERT_EQ(copies.size(), 1u);
    const std::string copy = cache + "/" + copies[0];
    const std::string old_copy = "// signpost copy of " + server_.Url("/pac") + "\n" + kOldScript;
    ASSERT_EQ(ReadFileBytes(copy), old_copy);
    // Its minute passes: the index dates the copy as expired.
    const std::string settings = state + "/settings.json";
    std::string text = ReadFileBytes(settings);
    const size_t entry = text.find(copies[0] + ",");
    ASSERT_NE(entry, std::string::npos) << text;
    const size_t digits = entry + copies[0].size() + 1;
    text.replace(digits, text.find('"', digits) - digits, "1");
    ASSERT_TRUE(WriteFileBytes(settings, text));
    ASSERT_TRUE(breaking(cache));

    server_.Route("/pac", {200, {{"Expires", kFarFuture}}, kNewScript});
    EXPECT_EQ(RunOnce(state), "PROXY new:1");
    EXPECT_EQ(ReadFileBytes(copy), old_copy) << "the old copy is left as it was";
    EXPECT_EQ(RunOnce(state), "PROXY new:1") << "the old copy must not stand in for the new";
  }
};

bool MakeReadOnly(const std::string& cache) {
  if (geteuid() == 0) return RemountReadOnly(cache);
  return chmod(cache.c_str(), 0500) == 0;
}

bool MakeFull(const std::string& cache) { return FillFileSystem(cache); }

TEST_F(UnwritableCacheTest, ReadOnlyCacheFolder) {
  const std::string state = scratch_.Join("read-only");
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  // Root writes through permission bits, so for root only a read-only mount is read-only.
  if (geteuid() == 0 && !MountSmallTmpfs(state + "/cache", 1 << 20)) {
    GTEST_SKIP() << "running as root without mount: a read-only cache folder cannot be made";
  }
  CheckNoSupersededCopy(state, &MakeReadOnly);
}

TEST_F(UnwritableCacheTest, FullCacheFolder) {
  const std::string state = scratch_.Join("full-cache");
  ASSERT_EQ(mkdir(state.c_str(), 0700), 0);
  if (!MountSmallTmpfs(state + "/cache", 64 << 10)) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): full cache folder not tested";
  }
  CheckNoSupersededCopy(state, &MakeFull);
}

}  // namespace
}  // namespace signpost
