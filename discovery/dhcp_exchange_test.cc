// The DHCP exchange through the agent: what goes on the wire, when, and what each reply or
// socket event does.

#include "discovery/dhcp_exchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "discovery/dhcp_inform.h"
#include "discovery/discovery_agent.h"
#include "discovery/discovery_url.h"
#include "discovery/testing/agent_test_host.h"
#include "host/host_classes.h"
#include "host/testing/fake_value.h"

namespace signpost {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::Optional;
using ::testing::Pair;

// Drives the exchange through a whole DiscoveryAgent on a fake host, so the tests see both the
// datagrams and what the agent does next. Each test gets its own host and agent through t_.
class DhcpExchangeTest : public ::testing::Test {
 protected:
  DiscoveryAgent* StartWpad() {
    DiscoveryAgent* agent = t_.MakeAgent();
    EXPECT_EQ(agent->Start(DiscoveryMethod::Wpad), S_OK);
    return agent;
  }
  // Refers to the newest socket, so it may be used only after a Start that created one. After a
  // second Start it means the second socket.
  FakeUdpSocket& socket() { return *t_.network().last_socket(); }
  // Taken from the agent's own request, so that a reply built with it passes the xid check in
  // OnDatagram.
  uint32_t xid() { return t_.agent()->request().header().xid; }
  HResult Reply(const char* siaddr, const std::optional<std::string>& url) {
    return socket().Deliver(DhcpReplyBytes(xid(), siaddr, url));
  }
  // The agent is in the DHCP exchange, one request sent, its timer armed.
  void ExpectExchangeUnchanged() {
    // Holds only before the first retransmission, since it expects exactly one datagram. An empty
    // lookup list shows that the agent has not gone on to DNS, and an empty report list that no
    // result went out.
    EXPECT_EQ(t_.agent()->state(), DiscoveryState::DhcpExchange);
    EXPECT_TRUE(socket().is_open());
    EXPECT_EQ(socket().sent().size(), 1u);
    EXPECT_NE(t_.agent()->timer_id(), 0u);
    EXPECT_TRUE(t_.network().lookups().empty());
    EXPECT_TRUE(t_.reports().empty());
  }

  AgentTestHost t_;
};

TEST_F(DhcpExchangeTest, FirstRequestIsABroadcastInform) {
  // FillRequest draws twice for the xid: 0x0102 goes to the high half and 0x0304 to the low half,
  // which gives the 0x01020304 expected below.
  t_.random_values = {0x0102, 0x0304};
  StartWpad();
  EXPECT_EQ(socket().opened_port(), kDhcpClientPort);
  EXPECT_EQ(socket().opened_interface(), "eth0");
  ASSERT_EQ(socket().sent().size(), 1u);
  const FakeSentDatagram& sent = socket().sent()[0];
  EXPECT_EQ(sent.destination, "255.255.255.255");
  EXPECT_EQ(sent.port, kDhcpServerPort);
  EXPECT_TRUE(sent.broadcast);

  DhcpMessage request;
  ASSERT_TRUE(ParseSent(sent.bytes, &request));
  const DhcpMessage::Header& h = request.header();
  EXPECT_EQ(h.op, 1);
  EXPECT_EQ(h.htype, 1);
  EXPECT_EQ(h.hlen, 6);
  EXPECT_EQ(h.xid, 0x01020304u);
  EXPECT_EQ(h.secs, 0);
  // The address field is in network order, so it is compared byte by byte and the test does not
  // depend on the machine's byte order.
  const uint8_t ciaddr[4] = {192, 168, 0, 10};
  EXPECT_EQ(std::memcmp(&h.ciaddr, ciaddr, 4), 0);
  EXPECT_EQ(std::memcmp(h.chaddr, AgentTestHost::kHardwareAddress, 6), 0);
  // FindOption points at the option's code; the length follows at [1] and the data starts at [2].
  const uint8_t* type = request.FindOption(kMessageTypeOption);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type[2], kDhcpInform);
  const uint8_t* wanted = request.FindOption(kParameterRequestListOption);
  ASSERT_NE(wanted, nullptr);
  // Takes exactly wanted[1] bytes of data, so a list that asked for anything besides option 252
  // would fail.
  EXPECT_EQ(std::vector<uint8_t>(wanted + 2, wanted + 2 + wanted[1]),
            std::vector<uint8_t>{kProxyDiscoveryOption});
  EXPECT_EQ(t_.agent()->machine_name(), std::string(AgentTestHost::kMachineName));
}

// A container bridge listed after the routed adapter, wired and with an address of its own:
// the request carries the routed adapter's address and hardware address and is sent from a
// socket bound to it.
TEST_F(DhcpExchangeTest, RequestSpeaksForTheAdapterOfTheDefaultRoute) {
  FakeAdapter routed;
  routed.name = "eth0";
  routed.address = "10.0.0.5";
  routed.network = "10.0.0.0";
  routed.default_route = true;
  // default_route is not set here, which is the difference that has to decide the choice.
  FakeAdapter bridge;
  bridge.name = "br0";
  bridge.address = "172.17.0.1";
  bridge.network = "172.17.0.0";
  t_.host().adapters().SetAdapters({routed, bridge});
  StartWpad();
  EXPECT_EQ(socket().opened_interface(), "eth0");
  // The hardware address is asked for once, and for the routed adapter only.
  EXPECT_THAT(t_.hardware_asked, ElementsAre("eth0"));
  ASSERT_EQ(socket().sent().size(), 1u);
  DhcpMessage request;
  ASSERT_TRUE(ParseSent(socket().sent()[0].bytes, &request));
  const uint8_t ciaddr[4] = {10, 0, 0, 5};
  EXPECT_EQ(std::memcmp(&request.header().ciaddr, ciaddr, 4), 0);
}

TEST_F(DhcpExchangeTest, ThreeTransmissionsThenTheDnsCandidates) {
  // Every draw gives this value, so the waits are exact: 1000 + 1000, 2000 + 1000 and 4000 + 1000
  // ms.
  t_.random_value = RAND_MAX;  // the largest jitter: +1000 ms
  DiscoveryAgent* agent = StartWpad();
  std::vector<uint32_t> waits;
  waits.push_back(t_.timer().DelayOf(agent->timer_id()));
  // The clock and the timer are moved separately: firing is explicit, and secs follows only `now`.
  // Steps of 1 and 2 seconds make the three requests carry secs 0, 1 and 3.
  t_.now += 1;
  ASSERT_TRUE(t_.timer().FireNext());
  waits.push_back(t_.timer().DelayOf(agent->timer_id()));
  t_.now += 2;
  ASSERT_TRUE(t_.timer().FireNext());
  waits.push_back(t_.timer().DelayOf(agent->timer_id()));
  EXPECT_THAT(waits, ElementsAre(2000u, 3000u, 5000u));
  ASSERT_EQ(socket().sent().size(), 3u);
  std::vector<int> secs;
  for (const auto& sent : socket().sent()) {
    DhcpMessage request;
    ASSERT_TRUE(ParseSent(sent.bytes, &request));
    // A retransmission keeps the xid, so a reply to any of the three would be accepted.
    EXPECT_EQ(request.header().xid, xid());
    EXPECT_EQ(sent.destination, "255.255.255.255");
    EXPECT_TRUE(sent.broadcast);
    secs.push_back(request.header().secs);
  }
  EXPECT_THAT(secs, ElementsAre(0, 1, 3));
  EXPECT_EQ(agent->state(), DiscoveryState::DhcpExchange);

  // The third expiry sends nothing more. It closes the socket, and the agent moves on to DNS
  // within the same call.
  t_.now += 4;
  ASSERT_TRUE(t_.timer().FireNext());
  EXPECT_EQ(socket().sent().size(), 3u);
  EXPECT_FALSE(socket().is_open());
  EXPECT_FALSE(agent->holds_socket());
  EXPECT_EQ(agent->state(), DiscoveryState::DnsCandidates);
  ASSERT_NE(t_.network().last_lookup(), nullptr);
  EXPECT_THAT(t_.network().last_lookup()->names(), ElementsAre("wpad.sales.example.com"));
  EXPECT_EQ(agent->timer_id(), 0u);
}

TEST_F(DhcpExchangeTest, ReplyWithOptionDeliversItsUrlAndLearnsTheServer) {
  const std::string url = "http://wpad.corp.test/a.pa";
  ASSERT_EQ(url.size(), 26u);
  DiscoveryAgent* agent = StartWpad();
  ASSERT_EQ(Reply("10.0.0.5", url), S_OK);
  ASSERT_EQ(t_.reports().size(), 1u);
  EXPECT_THAT(t_.reports()[0].url, Optional(url));
  EXPECT_EQ(agent->state(), DiscoveryState::Delivered);
  EXPECT_EQ(agent->server_ipv4(), 0x0A000005u);
  EXPECT_FALSE(socket().is_open());
  // ReadReply switches broadcasting off as soon as it knows the server, even though this reply
  // also ends the exchange.
  EXPECT_THAT(socket().options_set(), Contains(Pair(kSocketOptionBroadcast, 0u)));
  EXPECT_FALSE(socket().broadcast());
  // The learned server's address object: 10.0.0.5 at port 67.
  const auto& addresses = t_.network().addresses();
  // The broadcast destination was created first, for the request, so the learned server is the
  // last address object.
  ASSERT_FALSE(addresses.empty());
  ComPtr<HostValue> text;
  ASSERT_EQ(addresses.back()->AddressValue(text.Put()), S_OK);
  EXPECT_STREQ(text->Text(), "10.0.0.5");
  EXPECT_EQ(addresses.back()->Port(), kDhcpServerPort);
  EXPECT_TRUE(t_.network().lookups().empty());
}

TEST_F(DhcpExchangeTest, TrailingZeroBytesOfTheOptionAreNotPartOfTheUrl) {
  StartWpad();
  // The length is given because the text holds zero bytes: 27 characters of URL and 2 zeros make
  // 29. Built from the bare literal, the string would end at the first zero and test nothing.
  ASSERT_EQ(Reply("10.0.0.5", std::string("http://wpad.corp.test/w.dat\0\0", 29)), S_OK);
  ASSERT_EQ(t_.reports().size(), 1u);
  EXPECT_THAT(t_.reports()[0].url, Optional(std::string("http://wpad.corp.test/w.dat")));
}

TEST_F(DhcpExchangeTest, ReplyWithoutOptionGoesToTheCandidatesAtOnce) {
  DiscoveryAgent* agent = StartWpad();
  // Kept so that this same timer can be fired after the exchange has ended.
  const HostTimerId armed = agent->timer_id();
  ASSERT_EQ(Reply("10.0.0.5", std::nullopt), S_OK);
  EXPECT_EQ(agent->state(), DiscoveryState::DnsCandidates);
  EXPECT_FALSE(socket().is_open());
  EXPECT_TRUE(t_.reports().empty());
  ASSERT_NE(t_.network().last_lookup(), nullptr);
  EXPECT_TRUE(t_.network().last_lookup()->running());
  // The retransmission timer is left to expire into another state, where it does nothing.
  ASSERT_TRUE(t_.timer().Fire(armed));
  EXPECT_EQ(socket().sent().size(), 1u);
  EXPECT_EQ(agent->state(), DiscoveryState::DnsCandidates);
}

TEST_F(DhcpExchangeTest, HostileOptionCountsAsNoUrl) {
  // Covers other schemes, a missing host, a space, control characters, bytes outside ASCII, a zero
  // byte inside the text and a newline at the end. The last two give their length, 38 and 28;
  // without it the first of them would be cut at its zero byte and become an ordinary URL.
  const std::string cases[] = {
      "javascript:alert(1)",
      "file:///etc/passwd",
      "ftp://wpad.corp.test/wpad.dat",
      "http://",
      "http:///wpad.dat",
      "http://wpad corp/wpad.dat",
      "http://wpad.corp.test/\x01wpad.dat",
      "http://wpad.corp.test/\x7fwpad.dat",
      "http://wpad.corp.test/\xc3\xa9.dat",
      std::string("http://wpad.corp.test\0@evil.test/w.dat", 38),
      std::string("http://wpad.corp.test/w.dat\n", 28),
  };
  for (const auto& url : cases) {
    SCOPED_TRACE(url);
    // A new host for each case, because the first reply already takes an agent out of the exchange
    // and later ones would be ignored for that reason alone.
    AgentTestHost t;
    DiscoveryAgent* agent = t.MakeAgent();
    ASSERT_EQ(agent->Start(DiscoveryMethod::Wpad), S_OK);
    ASSERT_EQ(t.network().last_socket()->Deliver(
                  DhcpReplyBytes(agent->request().header().xid, "10.0.0.5", url)),
              S_OK);
    // A refused option has the same effect as a missing one: no report, and the agent goes on with
    // the DNS names.
    EXPECT_EQ(agent->state(), DiscoveryState::DnsCandidates);
    EXPECT_TRUE(t.reports().empty());
  }
}

TEST_F(DhcpExchangeTest, DatagramsThatAreNotOurReplyChangeNothing) {
  StartWpad();
  // A complete, acceptable reply. The cases below are cut from it or change one thing, so each is
  // dropped for the reason its name gives.
  std::string reply = DhcpReplyBytes(xid(), "10.0.0.5", std::string("http://w.test/w.dat"));
  std::string bad_cookie = reply;
  // The fixed part of a DHCP message is 236 bytes long, so this is the first byte of the four-byte
  // cookie.
  bad_cookie[236] = 0;
  // 240 bytes are the fixed part and the cookie without any option, and the case without an end
  // loses just the last byte. In the two source cases the datagram itself is good; Receive fails
  // on the address before OnDatagram sees the data.
  struct {
    const char* name;
    std::string bytes;
    std::string source;
  } cases[] = {
      {"another xid", DhcpReplyBytes(xid() + 1, "10.0.0.5", std::string("http://w.test/w.dat")),
       "10.0.0.5"},
      {"240 bytes", reply.substr(0, 240), "10.0.0.5"},
      {"100 bytes", reply.substr(0, 100), "10.0.0.5"},
      {"empty", "", "10.0.0.5"},
      {"wrong cookie", bad_cookie, "10.0.0.5"},
      {"options without an end", reply.substr(0, reply.size() - 1), "10.0.0.5"},
      {"a source that is no IPv4 address", reply, "not-an-address"},
      {"a source out of range", reply, "10.0.0.256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)socket().Deliver(c.bytes, c.source);
    // All cases go to the same agent in turn, so each one also shows that those before it left the
    // exchange waiting.
    ExpectExchangeUnchanged();
  }
  // The host may hand a datagram in directly; a failure status drops it too.
  ComPtr<HostValue> value = FakeValue::Make("");
  // Appended with an explicit size, since the reply contains zero bytes.
  ASSERT_EQ(value->AppendBytes(reply.data(), static_cast<uint32_t>(reply.size())), S_OK);
  EXPECT_EQ(t_.agent()->OnDatagram(E_FAIL, value.Get(), 0x0500000A, 67), S_OK);
  EXPECT_EQ(t_.agent()->OnDatagram(S_OK, nullptr, 0x0500000A, 67), S_OK);
  ExpectExchangeUnchanged();
  // No datagram is queued, so the failure of the socket's Receive comes back as the answer, yet
  // the exchange stays open.
  EXPECT_EQ(t_.agent()->OnSocketEvent(kSocketEventDatagram, 0), E_FAIL) << "nothing waits";
  EXPECT_EQ(t_.agent()->OnSocketEvent(2, 0), S_OK);
  ExpectExchangeUnchanged();
}

TEST_F(DhcpExchangeTest, SocketFailureActsOnlyDuringTheExchange) {
  DiscoveryAgent* agent = StartWpad();
  ASSERT_EQ(socket().SignalFailure(), S_OK);
  EXPECT_EQ(agent->state(), DiscoveryState::DnsCandidates);
  EXPECT_FALSE(socket().is_open());
  ASSERT_EQ(t_.network().lookups().size(), 1u);

  // The same event again, now in the DNS state. A second lookup or a second name would show that
  // it had been taken for a failure of the current stage.
  EXPECT_EQ(agent->OnSocketEvent(kSocketEventFailed, 0), S_OK);
  EXPECT_EQ(agent->state(), DiscoveryState::DnsCandidates);
  EXPECT_EQ(t_.network().lookups().size(), 1u);
  EXPECT_EQ(t_.network().last_lookup()->names().size(), 1u);
}

TEST_F(DhcpExchangeTest, AReplyAfterTheExchangeEndedIsIgnored) {
  DiscoveryAgent* agent = StartWpad();
  // Built while the exchange runs, with the right xid, so it would be accepted if it came in time.
  std::string reply = DhcpReplyBytes(xid(), "10.0.0.5", std::string("http://w.test/w.dat"));
  ASSERT_EQ(socket().SignalFailure(), S_OK);
  ComPtr<HostValue> value = FakeValue::Make("");
  ASSERT_EQ(value->AppendBytes(reply.data(), static_cast<uint32_t>(reply.size())), S_OK);
  EXPECT_EQ(agent->OnDatagram(S_OK, value.Get(), 0x0500000A, 67), S_OK);
  EXPECT_EQ(agent->state(), DiscoveryState::DnsCandidates);
  EXPECT_TRUE(t_.reports().empty());
  EXPECT_EQ(t_.network().lookups().size(), 1u);
}

TEST_F(DhcpExchangeTest, LearnedServerIsAskedDirectlyWhenTheExchangeOpensAgain) {
  DiscoveryAgent* agent = StartWpad();
  EXPECT_TRUE(socket().sent()[0].broadcast);
  // The reply has no option 252, but its siaddr still teaches the server, because ReadReply takes
  // the address before it looks for the option.
  ASSERT_EQ(Reply("10.0.0.5", std::nullopt), S_OK);
  ASSERT_TRUE(agent->has_server_address());

  // Starting again opens a second exchange on a new socket, while the learned server is kept from
  // the first.
  ASSERT_EQ(agent->Start(DiscoveryMethod::Wpad), S_OK);
  ASSERT_EQ(t_.network().sockets().size(), 2u);
  ASSERT_EQ(socket().sent().size(), 1u);
  EXPECT_EQ(socket().sent()[0].destination, "10.0.0.5");
  EXPECT_EQ(socket().sent()[0].port, kDhcpServerPort);
  EXPECT_FALSE(socket().sent()[0].broadcast);
  // With a known destination SendRequest skips the broadcast option altogether, so it must not
  // even have been set for a moment.
  EXPECT_THAT(socket().options_set(), Not(Contains(Pair(kSocketOptionBroadcast, 1u))));
  EXPECT_FALSE(t_.network().lookups()[0]->running()) << "the first Start's lookup is cancelled";
}

TEST_F(DhcpExchangeTest, FailingHostCallsEndTheExchange) {
  // before_start breaks a host call ahead of the opening, before_reply breaks one after the first
  // request is out. `sent` is the number of datagrams expected over all sockets, which shows how
  // far the exchange got.
  struct Case {
    const char* name;
    std::function<void(AgentTestHost&)> before_start;
    std::function<void(AgentTestHost&)> before_reply;
    size_t sent;
  };
  // The timer case expects 1 because the timer is armed after the send. The last two break the
  // host only after Start, so the first broadcast still works and the failure falls in ReadReply.
  // Their reply names a good URL, which must not be reported.
  const Case cases[] = {
      {"socket refused", [](AgentTestHost& t) { t.network().FailSockets(E_OUTOFMEMORY); }, nullptr,
       0},
      {"port 68 not ours", [](AgentTestHost& t) { t.network().FailSocketOpen(E_FAIL); }, nullptr,
       0},
      {"no adapter", [](AgentTestHost& t) { t.host().adapters().SetAdapters({}); }, nullptr, 0},
      {"no adapter list", [](AgentTestHost& t) { t.host().Refuse(HostAdapterList::kIid); }, nullptr,
       0},
      {"value refused",
       [](AgentTestHost& t) { t.host().factory().Fail(kClassHostValue, E_OUTOFMEMORY); }, nullptr,
       0},
      {"broadcast address refused",
       [](AgentTestHost& t) { t.network().FailAddresses(E_OUTOFMEMORY); }, nullptr, 0},
      {"no timer to retransmit", [](AgentTestHost& t) { t.timer().FailArming(true); }, nullptr, 1},
      {"server address refused", nullptr,
       [](AgentTestHost& t) { t.network().FailAddresses(E_OUTOFMEMORY); }, 1},
      {"broadcast cannot be switched off", nullptr,
       [](AgentTestHost& t) { t.network().last_socket()->FailSetOption(E_FAIL); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentTestHost t;
    DiscoveryAgent* agent = t.MakeAgent();
    if (c.before_start) c.before_start(t);
    ASSERT_EQ(agent->Start(DiscoveryMethod::Wpad), S_OK);
    if (c.before_reply) {
      c.before_reply(t);
      (void)t.network().last_socket()->Deliver(DhcpReplyBytes(
          agent->request().header().xid, "10.0.0.5", std::string("http://w.test/w.dat")));
    }
    // Summed over all sockets, as there may be none at all when the host refuses to create one.
    size_t sent = 0;
    for (const auto& socket : t.network().sockets()) {
      sent += socket->sent().size();
      EXPECT_FALSE(socket->is_open());
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_FALSE(agent->holds_socket());
    EXPECT_EQ(agent->state(), DiscoveryState::DnsCandidates);
    EXPECT_TRUE(t.reports().empty());
    // Whatever failed, the agent goes on to DNS exactly once.
    ASSERT_EQ(t.network().lookups().size(), 1u);
    EXPECT_TRUE(t.network().last_lookup()->running());
    t.timer().FailArming(false);
  }
}

TEST(RetransmissionJitterTest, SpreadsFromMinusToPlusOneSecond) {
  // The quarter and half values come out a tiny fraction off the round number, and the cut toward
  // zero gives -500 and 0. -7 is clamped to 0 and so gives -1000; INT_MAX is clamped to RAND_MAX
  // where it is larger.
  struct {
    int random;
    int32_t jitter;
  } cases[] = {
      {0, -1000},           {RAND_MAX, 1000}, {RAND_MAX / 2, 0},
      {RAND_MAX / 4, -500}, {-7, -1000},      {INT_MAX, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.random);
    EXPECT_EQ(RetransmissionJitter(c.random), c.jitter);
  }
}

}  // namespace
}  // namespace signpost
