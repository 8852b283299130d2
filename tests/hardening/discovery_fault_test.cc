// Discovery against a hostile or silent network: DHCP replies that are truncated, oversized
// or junk, and a DNS lookup whose completion never comes. The resolver runs with the real
// discovery agent over the fake host, so every datagram and lookup is the test's to give.

#include <gtest/gtest.h>

#include <string>

#include "discovery/dhcp_message.h"
#include "discovery/discovery_agent.h"
#include "discovery/testing/agent_test_host.h"
#include "host/setting_keys.h"
#include "host/testing/recording_result_sink.h"
#include "resolver/proxy_resolver.h"
#include "resolver/resolver_settings.h"
#include "resolver/testing/fake_resolver_parts.h"

namespace signpost {
namespace {

constexpr char kScript[] =
    "function FindProxyForURL(url, host) { return 'PROXY proxy.corp.test:3128'; }";
constexpr char kScriptUrl[] = "http://10.0.0.5/proxy.pac";
// The largest UDP payload over IPv4.
constexpr size_t kMaxDatagram = 65507;

class DiscoveryFaultTest : public ::testing::Test {
 protected:
  ~DiscoveryFaultTest() override { resolver_ = nullptr; }

  void MakeResolver() {
    t_.host().settings().Set(kDiscoveryMethodSetting, kDiscoveryMethodWpad);
    // Scripts run on the test's thread, so that an answer is there once the timer has run.
    t_.host().settings().Set(kEngineThreadsSetting, "0");
    ResolverParts parts = fakes_.Make();
    parts.discovery = [this](DiscoveryOwner* owner) {
      return MakeDiscoveryAgent(owner, t_.Parts());
    };
    PluginComponent* component = nullptr;
    ASSERT_EQ(ProxyResolver::Create(std::move(parts), &component), S_OK);
    resolver_ = ComPtr<ProxyResolver>::Adopt(static_cast<ProxyResolver*>(component));
    ASSERT_EQ(resolver_->Initialize(t_.host().root()), S_OK);
  }

  ComPtr<RecordingResultSink> StartRequest() {
    auto sink = RecordingResultSink::Make();
    EXPECT_EQ(resolver_->ResolveProxy(sink.Get(), "http://example.com/", "example.com"),
              E_RESOLVE_PENDING);
    return sink;
  }

  // The xid of the agent's DHCPINFORM.
  uint32_t SentXid() {
    DhcpMessage request;
    EXPECT_TRUE(ParseSent(t_.network().last_socket()->sent().at(0).bytes, &request));
    return request.header().xid;
  }

  void DeliverScriptAndPoll() {
    ASSERT_NE(fakes_.download.live, nullptr);
    fakes_.download.live->Deliver(kScript, fakes_.now + 3600);
    t_.timer().RunFor(ProxyResolver::kPollIntervalMs);
  }

  AgentTestHost t_;
  FakeResolverParts fakes_;
  ComPtr<ProxyResolver> resolver_;
};

TEST_F(DiscoveryFaultTest, TruncatedAndOversizedRepliesAreIgnoredUntilASoundOne) {
  MakeResolver();
  auto sink = StartRequest();
  FakeUdpSocket& socket = *t_.network().last_socket();
  const uint32_t xid = SentXid();
  const std::string reply = DhcpReplyBytes(xid, "10.0.0.5", std::string(kScriptUrl));

  size_t tried = 0;
  for (size_t length = 0; length < reply.size(); ++length, ++tried) {
    ASSERT_EQ(socket.Deliver(reply.substr(0, length)), S_OK) << length;
  }
  std::string padded_without_end = reply.substr(0, DhcpMessage::kHeaderSize + 4);
  padded_without_end.resize(kMaxDatagram, '\0');
  std::string junk(kMaxDatagram, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  std::string junk_with_cookie = reply.substr(0, DhcpMessage::kHeaderSize + 4) + junk;
  junk_with_cookie.resize(kMaxDatagram);
  const std::string oversized[] = {
      padded_without_end,  // only pads, never an end
      junk,                // no cookie
      junk_with_cookie,    // options that run off
      DhcpReplyBytes(xid + 1, "10.0.0.5", std::string(kScriptUrl)) + std::string(60000, 'x'),
  };
  for (const std::string& datagram : oversized) {
    ASSERT_EQ(socket.Deliver(datagram), S_OK);
    ++tried;
  }
  EXPECT_TRUE(fakes_.download.urls.empty()) << "none of the " << tried << " replies is taken";
  EXPECT_TRUE(socket.is_open()) << "the exchange still waits";
  EXPECT_TRUE(sink->AnswerCount() == 0u);

  // A sound reply followed by bytes past its end option, to the largest datagram.
  std::string sound = reply + std::string(kMaxDatagram - reply.size(), '\xff');
  ASSERT_EQ(socket.Deliver(sound), S_OK);
  ASSERT_EQ(fakes_.download.urls, std::vector<std::string>{kScriptUrl});
  DeliverScriptAndPoll();
  EXPECT_EQ(sink->OnlyText(), "PROXY proxy.corp.test:3128");
}

TEST_F(DiscoveryFaultTest, ALookupThatNeverCompletesEndsAtTheAcquisitionDeadline) {
  t_.network().FailSocketOpen(MakeStatus(0x80070005u));  // no DHCP: DNS comes next
  MakeResolver();
  auto sink = StartRequest();
  ASSERT_EQ(t_.network().lookups().size(), 1u);
  FakeNameLookup& silent = *t_.network().last_lookup();
  ASSERT_TRUE(silent.running());

  t_.timer().RunFor(kDefaultAcquisitionDeadlineSeconds * 1000 - ProxyResolver::kPollIntervalMs);
  EXPECT_TRUE(sink->AnswerCount() == 0u) << "still waiting before the deadline";
  t_.timer().RunFor(ProxyResolver::kPollIntervalMs);
  EXPECT_EQ(sink->OnlyText(), "DIRECT");
  EXPECT_FALSE(silent.has_sink()) << "the agent let the lookup go";

  // The next request discovers afresh, and a lookup that does answer gives the script.
  auto next = StartRequest();
  ASSERT_EQ(t_.network().lookups().size(), 2u);
  ASSERT_EQ(t_.network().last_lookup()->Complete(S_OK, {{"10.1.2.3", 80}}), S_OK);
  EXPECT_EQ(fakes_.download.urls, std::vector<std::string>{"http://10.1.2.3:80/wpad.dat"});
  DeliverScriptAndPoll();
  EXPECT_EQ(next->OnlyText(), "PROXY proxy.corp.test:3128");
}

}  // namespace
}  // namespace signpost
