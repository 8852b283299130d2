// A ProxyResolver over the module's real parts (adapter-list identity, disk copy, transfer
// download) and the fake host: the download reaching the resolver, the copy surviving a
// restart, and the rules that keep a copy from answering for the wrong URL or network.

#include <string>

#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/setting_keys.h"
#include "host/testing/fake_host.h"
#include "host/testing/fake_transfers.h"
#include "host/testing/recording_result_sink.h"
#include "module/default_resolver_parts.h"
#include "module/live_objects.h"
#include "module/module_resolver.h"
#include "platform/file_system.h"
#include "platform/scoped_temp_folder.h"
#include "resolver/proxy_resolver.h"
#include "resolver/resolver_parts.h"

namespace signpost {
namespace {

constexpr char kUrl[] = "http://config.example/proxy.pac";
constexpr char kOtherUrl[] = "http://other.example/proxy.pac";
constexpr int64_t kStart = 1'700'000'000;
constexpr int64_t kDay = 86400;

std::string ScriptAnswering(const std::string& answer) {
  return "function FindProxyForURL(url, host) { return '" + answer + "'; }";
}

// A disk copy as the store writes it: the URL it came from on its first line.
std::string CopyOf(const std::string& url, const std::string& script) {
  return "// signpost copy of " + url + "\n" + script;
}

class DiskCopyResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    cache_ = temp_.Join("cache");
    host_.settings().Set(kCacheFolderSetting, cache_);
    host_.settings().Set(kConfiguredScriptUrlSetting, kUrl);
    host_.settings().Set(kEngineThreadsSetting, "0");  // answers during the call
    OnNetwork("192.168.0.0");
  }

  void TearDown() override {
    resolver_ = nullptr;
    EXPECT_EQ(LiveObjectCount(), 0);
  }

  void OnNetwork(const char* network) {
    FakeAdapter wired;
    wired.network = network;
    host_.adapters().SetAdapters({wired});
  }

  // A new resolver (the previous one, if any, torn down first) on the module's parts,
  // with a clock the test moves.
  void StartResolver() {
    resolver_ = nullptr;
    ResolverParts parts = DefaultResolverParts();
    parts.clock = [this] { return now_; };
    PluginComponent* component = nullptr;
    ASSERT_EQ(CreateModuleResolver(std::move(parts), &component), S_OK);
    resolver_ = ComPtr<ProxyResolver>::Adopt(static_cast<ProxyResolver*>(component));
    ASSERT_EQ(resolver_->Initialize(host_.root()), S_OK);
  }

  // One request; answered now, or by the poll tick after `deliver` has ended the download.
  std::string Resolve() {
    auto sink = RecordingResultSink::Make();
    const HResult hr = resolver_->ResolveProxy(sink.Get(), "http://site.example/", "site");
    EXPECT_TRUE(hr == S_OK || hr == E_RESOLVE_PENDING) << hr;
    if (hr == E_RESOLVE_PENDING) {
      if (deliver_) deliver_();
      host_.timer().FireNext();
    }
    std::optional<std::string> text = sink->OnlyText();
    return text.value_or("(none)");
  }

  // The download now running: connected, headers, the script in one chunk, the end.
  void ServeScript(const std::string& script, FakeHeaders headers = {}) {
    FakeTransferStream* stream = transfers_.last_stream();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream->Connect(), S_OK);
    ASSERT_EQ(stream->SendHeaders(std::move(headers)), S_OK);
    ASSERT_EQ(stream->SendChunk(script), S_OK);
    ASSERT_EQ(stream->SendEnd(), S_OK);
  }

  ScopedTempFolder temp_;
  std::string cache_;
  FakeHost host_;
  FakeTransfers transfers_{host_};
  int64_t now_ = kStart;
  std::function<void()> deliver_;
  ComPtr<ProxyResolver> resolver_;
};

TEST_F(DiskCopyResolverTest, ARestartAnswersFromTheCopyUntilItExpires) {
  StartResolver();
  deliver_ = [this] { ServeScript(ScriptAnswering("PROXY first:1")); };
  EXPECT_EQ(Resolve(), "PROXY first:1");
  ASSERT_EQ(transfers_.request_count(), 1u);
  EXPECT_EQ(transfers_.last_request()->url(), kUrl);
  EXPECT_EQ(transfers_.last_request()->HeaderText("Accept"),
            "application/x-ns-proxy-autoconfig, */*");

  resolver_ = nullptr;  // the teardown writes the copy back
  std::string copy;
  ASSERT_TRUE(file_system::ReadWholeFile((cache_ + "/c0a80000.pac").c_str(), 1 << 20, &copy));
  EXPECT_EQ(copy, CopyOf(kUrl, ScriptAnswering("PROXY first:1")));
  EXPECT_EQ(host_.settings().Get(kDiskIndexSetting),
            "c0a80000.pac," + std::to_string(kStart + kDay));
  EXPECT_EQ(host_.settings().Get(kLastScriptUrlSetting), kUrl);

  now_ = kStart + kDay;  // the expiry itself has not passed yet
  StartResolver();
  deliver_ = nullptr;
  EXPECT_EQ(Resolve(), "PROXY first:1");
  EXPECT_EQ(transfers_.request_count(), 1u) << "answered from the copy, nothing downloaded";

  now_ = kStart + kDay + 1;
  deliver_ = [this] { ServeScript(ScriptAnswering("PROXY second:2")); };
  EXPECT_EQ(Resolve(), "PROXY second:2");
  EXPECT_EQ(transfers_.request_count(), 2u);
}

TEST_F(DiskCopyResolverTest, TheServersExpiryDatesTheCopyWithinSevenDays) {
  StartResolver();
  deliver_ = [this] {
    ServeScript(ScriptAnswering("PROXY dated:1"), {{"Expires", "Wed, 15 Nov 2023 22:13:20 GMT"}});
  };
  EXPECT_EQ(Resolve(), "PROXY dated:1");
  EXPECT_EQ(resolver_->expiry(), kStart + kDay);
  resolver_ = nullptr;
  EXPECT_EQ(host_.settings().Get(kDiskIndexSetting),
            "c0a80000.pac," + std::to_string(kStart + kDay));

  // A date far ahead, from this server or left in the index by an older version, stops at
  // seven days.
  now_ += kDay + 1;
  StartResolver();
  deliver_ = [this] {
    ServeScript(ScriptAnswering("PROXY dated:2"), {{"Expires", "Thu, 01 Jan 2099 00:00:00 GMT"}});
  };
  EXPECT_EQ(Resolve(), "PROXY dated:2");
  EXPECT_EQ(resolver_->expiry(), now_ + 7 * kDay);
  resolver_ = nullptr;
  host_.settings().Set(kDiskIndexSetting, "c0a80000.pac,4070908800");
  StartResolver();
  deliver_ = nullptr;
  EXPECT_EQ(Resolve(), "PROXY dated:2");
  EXPECT_EQ(resolver_->expiry(), now_ + 7 * kDay);
}

TEST_F(DiskCopyResolverTest, ACopyServesOnlyTheUrlItRecords) {
  host_.settings().Set(kDiskIndexSetting, "c0a80000.pac," + std::to_string(kStart + kDay));
  host_.settings().Set(kLastScriptUrlSetting, kUrl);
  ASSERT_TRUE(temp_.MakeFolder("cache"));
  struct Case {
    const char* name;
    std::string copy;
    bool served;
  } cases[] = {
      {"recorded for the configured URL", CopyOf(kUrl, ScriptAnswering("PROXY copy:1")), true},
      {"recorded for another URL", CopyOf(kOtherUrl, ScriptAnswering("PROXY copy:1")), false},
      {"in other letters",
       CopyOf("http://config.example/PROXY.pac", ScriptAnswering("PROXY copy:1")), false},
      // Written before copies recorded their URL: nothing says which script it is.
      {"recording none", ScriptAnswering("PROXY copy:1"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(temp_.WriteFile("cache/c0a80000.pac", c.copy));
    const size_t downloads = transfers_.request_count();
    StartResolver();
    deliver_ = [this] { ServeScript(ScriptAnswering("PROXY fetched:2")); };
    EXPECT_EQ(Resolve(), c.served ? "PROXY copy:1" : "PROXY fetched:2");
    EXPECT_EQ(transfers_.request_count(), downloads + (c.served ? 0 : 1));
    resolver_ = nullptr;
    host_.settings().Set(kDiskIndexSetting, "c0a80000.pac," + std::to_string(kStart + kDay));
  }
}

TEST_F(DiskCopyResolverTest, ANewConfiguredUrlIsDownloadedInsteadOfTheOldCopy) {
  StartResolver();
  deliver_ = [this] { ServeScript(ScriptAnswering("PROXY old:1")); };
  EXPECT_EQ(Resolve(), "PROXY old:1");
  resolver_ = nullptr;

  host_.settings().Set(kConfiguredScriptUrlSetting, kOtherUrl);
  StartResolver();
  deliver_ = [this] { ServeScript(ScriptAnswering("PROXY new:2")); };
  EXPECT_EQ(Resolve(), "PROXY new:2");
  EXPECT_EQ(transfers_.last_request()->url(), kOtherUrl);
  resolver_ = nullptr;
  EXPECT_EQ(host_.settings().Get(kLastScriptUrlSetting), kOtherUrl);

  // The same URL in other letters is the same script: the copy serves.
  host_.settings().Set(kConfiguredScriptUrlSetting, "HTTP://OTHER.EXAMPLE/proxy.pac");
  StartResolver();
  deliver_ = nullptr;
  EXPECT_EQ(Resolve(), "PROXY new:2");
  EXPECT_EQ(transfers_.request_count(), 2u);
}

TEST_F(DiskCopyResolverTest, AFailedConnectSettlesWithoutAScript) {
  StartResolver();
  deliver_ = [this] { ASSERT_EQ(transfers_.last_stream()->Connect(false), S_OK); };
  EXPECT_EQ(Resolve(), "DIRECT");
  EXPECT_EQ(resolver_->state(), ScriptState::Settled);
  EXPECT_FALSE(resolver_->script());
  resolver_ = nullptr;
  EXPECT_FALSE(file_system::EntryExists(cache_.c_str())) << "nothing to write back";
}

TEST_F(DiskCopyResolverTest, TheHostReachesTheResolverThroughTheDownloadsSinks) {
  StartResolver();
  auto sink = RecordingResultSink::Make();
  ASSERT_EQ(resolver_->ResolveProxy(sink.Get(), "http://site.example/", "site"), E_RESOLVE_PENDING);
  FakeTransferStream* stream = transfers_.last_stream();
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(stream->Connect(), S_OK);
  ComPtr<ResolverService> service = QueryAs<ResolverService>(stream->data_sink());
  EXPECT_EQ(service.Get(), static_cast<ResolverService*>(resolver_.Get()));
  service = nullptr;
  // Torn down mid-download: the transfer is cancelled and the request dropped unanswered.
  resolver_ = nullptr;
  EXPECT_TRUE(stream->cancelled());
  EXPECT_EQ(sink->AnswerCount(), 0u);
}

TEST_F(DiskCopyResolverTest, ANetworkChangeWritesBackAndSetsUpAfresh) {
  host_.settings().Set(kFailureTickSetting, std::to_string(host_.timer().UptimeTick()));
  host_.settings().Set(kFailureNetworkSetting, "c0a80000");
  host_.settings().Set(kLastScriptUrlSetting, kUrl);
  host_.settings().Set(kDiskIndexSetting, "c0a80000.pac," + std::to_string(kStart + kDay));
  ASSERT_TRUE(temp_.MakeFolder("cache"));
  ASSERT_TRUE(temp_.WriteFile("cache/c0a80000.pac", CopyOf(kUrl, ScriptAnswering("PROXY home:1"))));
  StartResolver();
  EXPECT_NE(resolver_->failure_tick(), 0);
  EXPECT_EQ(Resolve(), "PROXY home:1");

  // A notice that leaves the network as it was (another adapter came up) changes nothing.
  FakeAdapter wired;
  wired.network = "192.168.0.0";
  FakeAdapter other;
  other.type = 2;
  other.name = "docker0";
  other.network = "172.17.0.0";
  host_.adapters().SetAdapters({wired, other});
  host_.adapters().NotifyChange();
  EXPECT_TRUE(resolver_->setup_done());
  EXPECT_TRUE(resolver_->DiscoveryHeldBack());
  EXPECT_EQ(Resolve(), "PROXY home:1");

  OnNetwork("10.0.0.0");
  host_.adapters().NotifyChange();
  EXPECT_NE(resolver_->failure_tick(), 0) << "kept for the network it was recorded on";
  EXPECT_FALSE(resolver_->setup_done());
  EXPECT_EQ(host_.settings().Get(kDiskIndexSetting),
            "c0a80000.pac," + std::to_string(kStart + kDay));

  // The new network has no copy of its own: a refresh downloads the configured URL for it.
  deliver_ = [this] { ServeScript(ScriptAnswering("PROXY office:2")); };
  EXPECT_EQ(Resolve(), "PROXY office:2");
  EXPECT_EQ(resolver_->network_identity(), 0x0A000000u);
  EXPECT_FALSE(resolver_->DiscoveryHeldBack()) << "a failure there says nothing about here";
  EXPECT_EQ(transfers_.last_request()->url(), kUrl);
  resolver_ = nullptr;
  EXPECT_EQ(host_.settings().Get(kDiskIndexSetting),
            "a000000.pac," + std::to_string(kStart + kDay) + ";c0a80000.pac," +
                std::to_string(kStart + kDay));
  EXPECT_TRUE(file_system::EntryExists((cache_ + "/a000000.pac").c_str()));
  EXPECT_EQ(host_.adapters().AdvisedCount(), 0u);
}

}  // namespace
}  // namespace signpost
