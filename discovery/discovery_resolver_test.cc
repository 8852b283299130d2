// A resolver without a configured URL, with the real discovery agent over the fake host:
// each way of discovering leads to a download of the discovered URL and to answers from
// its script; a discovery that finds nothing answers "DIRECT" for twelve hours of uptime.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/discovery_agent.h"
#include "discovery/os_detection.h"
#include "discovery/testing/agent_test_host.h"
#include "host/testing/recording_result_sink.h"
#include "resolver/proxy_resolver.h"
#include "resolver/resolver_settings.h"
#include "resolver/testing/fake_resolver_parts.h"

namespace signpost {
namespace {

using ::testing::ElementsAre;

constexpr char kScript[] =
    "function FindProxyForURL(url, host) { return 'PROXY proxy.corp.test:3128'; }";

class DiscoveryResolverTest : public ::testing::Test {
 protected:
  ~DiscoveryResolverTest() override { resolver_ = nullptr; }

  // A resolver whose discovery method setting is `method` (none when null), with agents
  // over the test host's parts; `detect`, when given, replaces their scripted detection.
  void MakeResolver(const char* method, OsDetectionFunction detect = nullptr) {
    if (method) t_.host().settings().Set(kDiscoveryMethodSetting, method);
    t_.host().settings().Set(kEngineThreadsSetting, "0");  // answers during the call
    ResolverParts parts = fakes_.Make();
    parts.discovery = [this, detect](DiscoveryOwner* owner) {
      DiscoveryAgentParts agent_parts = t_.Parts();
      if (detect) agent_parts.detect = detect;
      return MakeDiscoveryAgent(owner, std::move(agent_parts));
    };
    PluginComponent* component = nullptr;
    ASSERT_EQ(ProxyResolver::Create(std::move(parts), &component), S_OK);
    resolver_ = ComPtr<ProxyResolver>::Adopt(static_cast<ProxyResolver*>(component));
    ASSERT_EQ(resolver_->Initialize(t_.host().root()), S_OK);
  }

  // A request that starts discovery and waits for it.
  ComPtr<RecordingResultSink> StartRequest() {
    auto sink = RecordingResultSink::Make();
    EXPECT_EQ(resolver_->ResolveProxy(sink.Get(), "http://example.com/", "example.com"),
              E_RESOLVE_PENDING);
    return sink;
  }

  // The discovered URL was downloaded: the script arrives and the next poll tick answers.
  void DeliverScriptAndPoll() {
    ASSERT_NE(fakes_.download.live, nullptr);
    fakes_.download.live->Deliver(kScript, fakes_.now + 3600);
    Poll();
  }

  // Fires the resolver's poll tick, which acquisition's end arms anew with no delay.
  void Poll() {
    for (HostTimerId id : t_.timer().ArmedIds()) {
      if (t_.timer().DelayOf(id) == 0) {
        t_.timer().Fire(id);
        return;
      }
    }
    ADD_FAILURE() << "no poll tick armed";
  }

  FakeUdpSocket& socket() { return *t_.network().last_socket(); }

  AgentTestHost t_;
  FakeResolverParts fakes_;
  ComPtr<ProxyResolver> resolver_;
};

TEST_F(DiscoveryResolverTest, DhcpOptionGivesTheScript) {
  MakeResolver(kDiscoveryMethodWpad);
  auto sink = StartRequest();
  ASSERT_EQ(t_.network().sockets().size(), 1u);
  DhcpMessage request;
  ASSERT_TRUE(ParseSent(socket().sent().at(0).bytes, &request));
  ASSERT_EQ(socket().Deliver(DhcpReplyBytes(request.header().xid, "10.0.0.5",
                                            std::string("http://10.0.0.5/proxy.pac"))),
            S_OK);
  EXPECT_THAT(fakes_.download.urls, ElementsAre("http://10.0.0.5/proxy.pac"));
  DeliverScriptAndPoll();
  EXPECT_EQ(sink->OnlyText(), "PROXY proxy.corp.test:3128");
  EXPECT_EQ(resolver_->failure_tick(), 0);
  EXPECT_EQ(t_.timer().ArmedCount(), 0u) << "the agent's retransmission timer is cancelled";
}

TEST_F(DiscoveryResolverTest, DnsCandidateGivesTheScript) {
  MakeResolver(kDiscoveryMethodWpad);
  auto sink = StartRequest();
  DhcpMessage request;
  ASSERT_TRUE(ParseSent(socket().sent().at(0).bytes, &request));
  ASSERT_EQ(socket().Deliver(DhcpReplyBytes(request.header().xid, "10.0.0.5", std::nullopt)), S_OK);
  FakeNameLookup& lookup = *t_.network().last_lookup();
  ASSERT_EQ(lookup.Complete(E_HOST_NOT_FOUND), S_OK);
  ASSERT_EQ(lookup.Complete(S_OK, {{"10.1.2.3", 80}}), S_OK);
  EXPECT_THAT(lookup.names(), ElementsAre("wpad.sales.example.com", "wpad.example.com"));
  EXPECT_THAT(fakes_.download.urls, ElementsAre("http://10.1.2.3:80/wpad.dat"));
  DeliverScriptAndPoll();
  EXPECT_EQ(sink->OnlyText(), "PROXY proxy.corp.test:3128");
}

TEST_F(DiscoveryResolverTest, DetectionProviderGivesTheScript) {
  // The provider library is loaded and called, a stand-in for the system's.
  MakeResolver(nullptr, [](char* url, uint32_t size) {
    return DetectWithLibrary(SIGNPOST_FAKE_DETECT_PATH, url, size);
  });
  auto sink = StartRequest();
  EXPECT_TRUE(t_.network().sockets().empty()) << "the system method opens no chain";
  t_.RunDetections();
  EXPECT_THAT(fakes_.download.urls, ElementsAre("http://detect.test/flags-3.dat"));
  DeliverScriptAndPoll();
  EXPECT_EQ(sink->OnlyText(), "PROXY proxy.corp.test:3128");
}

TEST_F(DiscoveryResolverTest, NothingFoundAnswersDirectForTwelveHours) {
  t_.network().FailSocketOpen(MakeStatus(0x80070005u));
  MakeResolver(kDiscoveryMethodWpad);
  auto sink = StartRequest();
  FakeNameLookup& lookup = *t_.network().last_lookup();
  while (lookup.running()) ASSERT_EQ(lookup.Complete(E_HOST_NOT_FOUND), S_OK);
  t_.RunDetections();
  EXPECT_EQ(t_.detection().calls, 1);
  EXPECT_TRUE(fakes_.download.urls.empty());
  Poll();
  EXPECT_EQ(sink->OnlyText(), "DIRECT");
  EXPECT_NE(resolver_->failure_tick(), 0);

  const size_t lookups = t_.network().lookups().size();
  for (int64_t age : {int64_t{1}, ProxyResolver::kFailureHoldOffMs - 1}) {
    SCOPED_TRACE(age);
    t_.timer().SetTick(resolver_->failure_tick() + age);
    auto later = RecordingResultSink::Make();
    EXPECT_EQ(resolver_->ResolveProxy(later.Get(), "http://example.com/", "example.com"), S_OK);
    EXPECT_EQ(later->OnlyText(), "DIRECT");
    EXPECT_EQ(t_.network().lookups().size(), lookups) << "no discovery runs";
  }

  t_.timer().SetTick(resolver_->failure_tick() + ProxyResolver::kFailureHoldOffMs);
  auto again = StartRequest();
  EXPECT_EQ(t_.network().lookups().size(), lookups + 1) << "discovery runs again";
  FakeNameLookup& next = *t_.network().last_lookup();
  ASSERT_EQ(next.Complete(S_OK, {{"10.1.2.3", 80}}), S_OK);
  DeliverScriptAndPoll();
  EXPECT_EQ(again->OnlyText(), "PROXY proxy.corp.test:3128");
}

}  // namespace
}  // namespace signpost
