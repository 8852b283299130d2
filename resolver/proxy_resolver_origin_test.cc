// Where each answer comes from, as a sink's AnswerOriginSink hears it before the answer,
// and the RefreshOnStart setting that makes the first request fetch the script anew.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/component.h"
#include "resolver/proxy_resolver.h"
#include "resolver/resolver_settings.h"
#include "resolver/resolver_test_fixture.h"

namespace signpost {
namespace {

using Strings = std::vector<std::string>;

constexpr char kConfiguredUrl[] = "http://config/proxy.pac";

// Writes origins and results to one journal, so the order of the two calls shows. A null result
// becomes "null" and a missing URL "-", which keeps both apart from empty text.
class OriginRecordingSink final
    : public Component<OriginRecordingSink, ResultSink, AnswerOriginSink> {
 public:
  explicit OriginRecordingSink(Strings* journal) : journal_(journal) {}
  HResult OnResult(HResult, const char* text) override {
    journal_->push_back(std::string("result ") + (text ? text : "null"));
    return S_OK;
  }
  HResult OnAnswerOrigin(int32_t origin, const char* url) override {
    journal_->push_back("origin " + std::to_string(origin) + " " + (url ? url : "-"));
    return S_OK;
  }

 private:
  ~OriginRecordingSink() override = default;
  // Not owned: the journal must outlive the sink and any request that still holds the sink.
  Strings* journal_;
};

class OriginTest : public ResolverTest {
 protected:
  // The journal of one request, answered at once or after the acquisition `finish` plays.
  Strings Ask(const std::function<void()>& finish = nullptr) {
    Strings journal;
    auto sink = MakeCounted<OriginRecordingSink>(&journal);
    // `finish` runs after the request because it reaches for the download or discovery this
    // request starts. Without it a pending request leaves the journal empty, so a bare Ask() also
    // checks that the answer came at once.
    if (resolver_->ResolveProxy(sink.Get(), "http://a/", "a") == E_RESOLVE_PENDING && finish) {
      finish();
      Tick();
    }
    return journal;
  }
};

// The failed download does not keep the second request from starting another. The third is
// answered from the script in memory, good for an hour, and still reports origin 1: the origin
// tells where the script came from, not that it was fetched for this request.
TEST_F(OriginTest, ADownloadOrItsFailure) {
  host_.settings().Set(kConfiguredScriptUrlSetting, kConfiguredUrl);
  MakeResolver();
  EXPECT_EQ(Ask([&] { parts_.download.live->Deliver(nullptr, 0); }),
            (Strings{"origin 19 http://config/proxy.pac", "result DIRECT"}));
  EXPECT_EQ(Ask([&] { parts_.download.live->Deliver(kEchoScript, parts_.now + 3600); }),
            (Strings{"origin 1 http://config/proxy.pac", "result http://a/|a"}));
  EXPECT_EQ(Ask(), (Strings{"origin 1 http://config/proxy.pac", "result http://a/|a"}));
}

TEST_F(OriginTest, TheDiskCopyWithItsUrl) {
  parts_.disk.stored_expiry = parts_.now + 3600;
  parts_.disk.disk_text = kEchoScript;
  parts_.disk.disk_url = "http://copy/proxy.pac";
  MakeResolver();
  EXPECT_EQ(Ask(), (Strings{"origin 2 http://copy/proxy.pac", "result http://a/|a"}));
}

TEST_F(OriginTest, DiscoveryThatFindsNothingThenTheHoldOff) {
  MakeResolver();
  EXPECT_EQ(Ask([&] { parts_.discovery.live->Report(nullptr); }),
            (Strings{"origin 17 -", "result DIRECT"}));
  // Asked without `finish`: a second discovery would leave this request pending and the journal
  // empty.
  EXPECT_EQ(Ask(), (Strings{"origin 18 -", "result DIRECT"}));
}

TEST_F(OriginTest, AnAcquisitionPastItsDeadline) {
  host_.settings().Set(kAcquisitionDeadlineSetting, "5");
  host_.settings().Set(kConfiguredScriptUrlSetting, kConfiguredUrl);
  parts_.download.start_result = E_TRANSFER_REFUSED;
  MakeResolver();
  Strings journal;
  auto sink = MakeCounted<OriginRecordingSink>(&journal);
  // The download refuses to start, yet the request stays queued until the deadline: 5 in the
  // setting is 5000 ms on the timer.
  EXPECT_EQ(resolver_->ResolveProxy(sink.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
  host_.timer().RunFor(5'000);
  EXPECT_EQ(journal, (Strings{"origin 20 http://config/proxy.pac", "result DIRECT"}));
}

TEST_F(OriginTest, RefreshOnStartFetchesInsteadOfTheCopyAndIgnoresTheHoldOff) {
  parts_.disk.stored_expiry = parts_.now + 3600;
  parts_.disk.disk_text = kEchoScript;
  host_.settings().Set(kConfiguredScriptUrlSetting, kConfiguredUrl);
  parts_.disk.disk_url = kConfiguredUrl;
  host_.settings().Set(kFailureTickSetting, std::to_string(host_.timer().UptimeTick()));
  host_.settings().Set(kRefreshOnStartSetting, "1");
  MakeResolver();
  EXPECT_EQ(Ask([&] { parts_.download.live->Deliver(kStreamingScript, parts_.now + 3600); }),
            (Strings{"origin 1 http://config/proxy.pac", "result PROXY web:a"}));
  EXPECT_EQ(parts_.download.urls, (Strings{kConfiguredUrl}));
}

}  // namespace
}  // namespace signpost
