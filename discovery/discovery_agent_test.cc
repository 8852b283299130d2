/*
 * Drives the discovery agent over a scripted host and checks its status codes, states, reports and
 * log lines. A test creates the agent, scripts answers or refusals, calls Start, and then plays
 * the host by hand: it delivers datagrams, completes lookups, fires timers or runs queued
 * detections, so no test waits on a network or on real timeouts. A report that depends on such a
 * step is absent until the test takes it. The last test needs no agent and checks the default
 * parts against the real machine.
 */
#include "discovery/discovery_agent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/testing/agent_test_host.h"
#include "host/host_classes.h"

namespace signpost {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Optional;

// GoogleTest builds a new fixture for each test. The table tests also build an AgentTestHost of
// their own per case, so that reports, refusals and counters do not carry over.
class DiscoveryAgentTest : public ::testing::Test {
 protected:
  AgentTestHost t_;
};

// The agent has several bases, each with its own subobject, so the expected pointers are cast to
// the exact base: an address of the wrong base would make callers use the wrong virtual table.
TEST_F(DiscoveryAgentTest, AnswersItsFiveIdentities) {
  DiscoveryAgent* agent = t_.MakeAgent();
  struct {
    Guid iid;
    void* expected;
  } cases[] = {
      {kUnknownIid, static_cast<SocketEventSink*>(agent)},
      {SocketEventSink::kIid, static_cast<SocketEventSink*>(agent)},
      {LookupSink::kIid, static_cast<LookupSink*>(agent)},
      {HostCallback::kIid, static_cast<HostCallback*>(agent)},
      {LocationDiscovery::kIid, static_cast<LocationDiscovery*>(agent)},
      {HostRoot::kIid, nullptr},
      {HostNetwork::kIid, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iid.data1);
    // Starts non-null, so a refusal that leaves the output untouched fails the null check below.
    void* out = reinterpret_cast<void*>(1);
    HResult hr = static_cast<LookupSink*>(agent)->QueryInterface(c.iid, &out);
    EXPECT_EQ(hr, c.expected ? S_OK : E_NOINTERFACE);
    EXPECT_EQ(out, c.expected);
    // A successful query adds a reference. It is given back here so that the count stays balanced
    // from case to case.
    if (out) static_cast<Unknown*>(static_cast<SocketEventSink*>(agent))->Release();
  }
}

TEST_F(DiscoveryAgentTest, SystemStartReportsOnceOnTheHostThreadAfterTheWorker) {
  t_.detection().answer = "http://wpad.corp.test/wpad.dat";
  DiscoveryAgent* agent = t_.MakeAgent();
  EXPECT_EQ(agent->Start(DiscoveryMethod::System), S_OK);
  EXPECT_EQ(agent->state(), DiscoveryState::OsDetection);
  EXPECT_EQ(t_.worker().pending_count(), 1u);
  EXPECT_TRUE(t_.reports().empty());

  // The detection runs on its own thread and only arms the hand-back timer there.
  t_.worker().RunAllOnThreads();
  EXPECT_EQ(t_.detection().calls, 1);
  EXPECT_EQ(t_.detection().size, 256u);
  EXPECT_NE(t_.detection().thread, std::this_thread::get_id());
  EXPECT_TRUE(t_.reports().empty()) << "no call into the owner from the worker's thread";
  ASSERT_EQ(t_.timer().ArmedCount(), 1u);
  // No delay: the timer serves only to move the result to the host's thread, not to wait.
  EXPECT_EQ(t_.timer().DelayOf(t_.timer().ArmedIds()[0]), 0u);

  ASSERT_TRUE(t_.timer().FireNext());
  ASSERT_EQ(t_.reports().size(), 1u);
  EXPECT_THAT(t_.reports()[0].url, Optional(std::string("http://wpad.corp.test/wpad.dat")));
  EXPECT_EQ(t_.reports()[0].thread, std::this_thread::get_id());
  EXPECT_FALSE(agent->holds_services()) << "the owner stopped the agent";
}

// An empty string and no value are different outcomes: the first is reported as a text of length
// zero, the second as null.
TEST_F(DiscoveryAgentTest, DetectionOutcomeBecomesTheReport) {
  struct {
    const char* name;
    std::optional<std::string> answer;
    std::optional<std::string> report;
  } cases[] = {
      {"a detected URL", "http://proxy.test/p.pac", "http://proxy.test/p.pac"},
      {"success with an empty text is a text", "", ""},
      {"nothing detected", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentTestHost t;
    t.detection().answer = c.answer;
    ASSERT_EQ(t.MakeAgent()->Start(DiscoveryMethod::System), S_OK);
    t.RunDetections();
    ASSERT_EQ(t.reports().size(), 1u);
    EXPECT_EQ(t.reports()[0].url, c.report);
  }
}

// With the System method a refusal is known before Start returns, so its code is the only answer
// and the owner hears nothing. The code must come back unchanged, as the two worker cases show
// with different values.
TEST_F(DiscoveryAgentTest, FailedStartReportsNothingAndLeavesFailed) {
  struct Case {
    const char* name;
    std::function<void(AgentTestHost&)> refuse;
    HResult code;
  };
  const Case cases[] = {
      {"no host root", [](AgentTestHost& t) { t.owner().root = nullptr; }, E_FAIL},
      {"no network", [](AgentTestHost& t) { t.host().Refuse(HostNetwork::kIid); }, E_NOINTERFACE},
      {"no factory", [](AgentTestHost& t) { t.host().Refuse(HostFactory::kIid); }, E_NOINTERFACE},
      {"no timer", [](AgentTestHost& t) { t.host().Refuse(HostTimer::kIid); }, E_NOINTERFACE},
      {"no worker",
       [](AgentTestHost& t) { t.host().factory().Fail(kClassHostWorker, E_OUTOFMEMORY); },
       E_OUTOFMEMORY},
      {"worker refuses the work",
       [](AgentTestHost& t) { t.worker().Fail(MakeStatus(0x80070008u)); }, MakeStatus(0x80070008u)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentTestHost t;
    DiscoveryAgent* agent = t.MakeAgent();
    // Applied after the agent exists but before Start, because Start is what asks the host for its
    // services.
    c.refuse(t);
    EXPECT_EQ(agent->Start(DiscoveryMethod::System), c.code);
    EXPECT_EQ(agent->state(), DiscoveryState::Failed);
    EXPECT_EQ(t.worker().pending_count(), 0u);
    EXPECT_TRUE(t.reports().empty());
  }
  // The Wpad method needs the host root too: it fails before the DHCP stage has opened a socket.
  AgentTestHost t;
  t.owner().root = nullptr;
  EXPECT_EQ(t.MakeAgent()->Start(DiscoveryMethod::Wpad), E_FAIL);
  EXPECT_EQ(t.agent()->state(), DiscoveryState::Failed);
  EXPECT_TRUE(t.network().sockets().empty());
}

TEST_F(DiscoveryAgentTest, StopOnAFreshAgentTouchesNothing) {
  DiscoveryAgent* agent = t_.MakeAgent();
  EXPECT_EQ(agent->Stop(), S_OK);
  EXPECT_EQ(t_.host().root_fake().QueryCount(HostNetwork::kIid), 0);
  EXPECT_EQ(t_.host().root_fake().QueryCount(HostTimer::kIid), 0);
  // Still the member's initial value; Stop does not move a fresh agent to Failed.
  EXPECT_EQ(agent->state(), DiscoveryState::OsDetection);
  EXPECT_TRUE(t_.reports().empty());
  // Stop is final: there is no owner to take services from any more.
  EXPECT_EQ(agent->Start(DiscoveryMethod::System), E_FAIL);
}

// The work is already queued when the agent goes, and it still runs, as the call count shows. Its
// result must then reach neither the owner nor a timer left armed.
TEST_F(DiscoveryAgentTest, LateDetectionAfterStopDoesNothing) {
  t_.detection().answer = "http://late.test/wpad.dat";
  ASSERT_EQ(t_.MakeAgent()->Start(DiscoveryMethod::System), S_OK);
  t_.DropAgent();
  t_.RunDetections();
  EXPECT_EQ(t_.detection().calls, 1);
  EXPECT_TRUE(t_.reports().empty());
  EXPECT_EQ(t_.timer().ArmedCount(), 0u);
}

TEST_F(DiscoveryAgentTest, SecondStartAbandonsTheFirst) {
  DiscoveryAgent* agent = t_.MakeAgent();
  ASSERT_EQ(agent->Start(DiscoveryMethod::Wpad), S_OK);
  // Saved now because the agent forgets the id when it abandons the exchange, and the cancellation
  // is checked by id afterwards.
  const HostTimerId retransmission = agent->timer_id();
  ASSERT_NE(retransmission, 0u);
  FakeUdpSocket* socket = t_.network().last_socket();
  ASSERT_TRUE(socket->is_open());

  t_.detection().answers = {"http://first.test/wpad.dat", "http://second.test/wpad.dat"};
  ASSERT_EQ(agent->Start(DiscoveryMethod::System), S_OK);
  EXPECT_EQ(t_.timer().DelayOf(retransmission), 0u) << "the retransmission timer is cancelled";
  EXPECT_EQ(agent->timer_id(), 0u);
  EXPECT_FALSE(socket->is_open());
  // Two Starts so far with one query each: the second fetches the services anew instead of keeping
  // the first one's.
  EXPECT_EQ(t_.host().root_fake().QueryCount(HostNetwork::kIid), 2);
  EXPECT_EQ(t_.host().root_fake().QueryCount(HostTimer::kIid), 2);

  // Two detections queued by two Starts: only the later one reports.
  ASSERT_EQ(agent->Start(DiscoveryMethod::System), S_OK);
  // A new Start does not withdraw work already queued. Both detections run, the first takes the
  // first answer, and its older generation number keeps that answer from being reported.
  EXPECT_EQ(t_.worker().pending_count(), 2u);
  t_.RunDetections();
  EXPECT_EQ(t_.detection().calls, 2);
  ASSERT_EQ(t_.reports().size(), 1u);
  EXPECT_THAT(t_.reports()[0].url, Optional(std::string("http://second.test/wpad.dat")));
}

// From a fresh agent to its report (or to none), through each path of the chain.
TEST_F(DiscoveryAgentTest, StateTable) {
  const std::string reply_url = "http://10.0.0.5/proxy.pac";
  struct Case {
    const char* name;
    DiscoveryMethod method;
    // Runs between creation and Start, while `drive` runs after Start; either may be null.
    std::function<void(AgentTestHost&)> before;
    std::function<void(AgentTestHost&)> drive;
    // A URL from DHCP or DNS ends in Delivered, but one from the system's detection leaves
    // OsDetection.
    DiscoveryState state;
    std::optional<std::string> report;
    // Needed beside `report`, which is empty both for a null report and for no report yet.
    bool reported;
  };
  // Echoes the transaction id of the agent's own request, since a reply with another id is not
  // taken.
  auto reply = [](AgentTestHost& t, std::optional<std::string> url) {
    ASSERT_EQ(t.network().last_socket()->Deliver(
                  DhcpReplyBytes(t.agent()->request().header().xid, "10.0.0.5", url)),
              S_OK);
  };
  // Completing one candidate with a failure starts the next lookup within the same call, so the
  // loop ends only when the walk has run out of names.
  auto fail_lookups = [](AgentTestHost& t) {
    while (t.network().last_lookup() && t.network().last_lookup()->running()) {
      ASSERT_EQ(t.network().last_lookup()->Complete(E_HOST_NOT_FOUND), S_OK);
    }
  };
  const Case cases[] = {
      {"system detection", DiscoveryMethod::System,
       [](AgentTestHost& t) { t.detection().answer = "http://os.test/w.dat"; },
       [](AgentTestHost& t) { t.RunDetections(); }, DiscoveryState::OsDetection,
       "http://os.test/w.dat", true},
      {"DHCP reply with option 252", DiscoveryMethod::Wpad, nullptr,
       [&](AgentTestHost& t) { reply(t, reply_url); }, DiscoveryState::Delivered, reply_url, true},
      {"DHCP reply without it, then a candidate resolves", DiscoveryMethod::Wpad, nullptr,
       [&](AgentTestHost& t) {
         reply(t, std::nullopt);
         ASSERT_EQ(t.agent()->state(), DiscoveryState::DnsCandidates);
         ASSERT_EQ(t.network().last_lookup()->Complete(S_OK, {{"10.1.2.3", 80}}), S_OK);
       },
       DiscoveryState::Delivered, "http://10.1.2.3:80/wpad.dat", true},
      {"no reply, no candidate, system detection", DiscoveryMethod::Wpad, nullptr,
       [&](AgentTestHost& t) {
         // Three expiries with no reply use up the DHCP stage, and the chain moves on to DNS.
         for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.timer().FireNext());
         ASSERT_EQ(t.agent()->state(), DiscoveryState::DnsCandidates);
         fail_lookups(t);
         t.RunDetections();
       },
       DiscoveryState::OsDetection, std::nullopt, true},
      {"socket failure, then candidates", DiscoveryMethod::Wpad, nullptr,
       [](AgentTestHost& t) { ASSERT_EQ(t.network().last_socket()->SignalFailure(), S_OK); },
       DiscoveryState::DnsCandidates, std::nullopt, false},
      {"socket cannot open", DiscoveryMethod::Wpad,
       [](AgentTestHost& t) { t.network().FailSocketOpen(MakeStatus(0x80070005u)); }, nullptr,
       DiscoveryState::DnsCandidates, std::nullopt, false},
      {"worker refused at the end", DiscoveryMethod::Wpad,
       [](AgentTestHost& t) {
         // A name without a domain leaves no suffix to try, so with the socket and the worker
         // refused too, all three stages end inside Start. That is why this case has nothing to
         // drive.
         t.machine_name = "pc1";
         t.network().FailSocketOpen(E_FAIL);
         t.host().factory().Fail(kClassHostWorker);
       },
       nullptr, DiscoveryState::Failed, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentTestHost t;
    DiscoveryAgent* agent = t.MakeAgent();
    if (c.before) c.before(t);
    // Even a stage that fails during Start gives S_OK here: the chain goes on, and its end is told
    // by a report, not by the return value.
    EXPECT_EQ(agent->Start(c.method), S_OK);
    if (c.drive) c.drive(t);
    EXPECT_EQ(agent->state(), c.state);
    ASSERT_EQ(t.reports().size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(t.reports()[0].url, c.report);
    }
  }
}

TEST_F(DiscoveryAgentTest, LogShowsThePathTaken) {
  DiscoveryAgent* agent = t_.MakeAgent();
  // The first draw gives the upper 16 bits of the transaction id and the second the lower: 0x1234
  // and 0x5678 make the 0x12345678 expected in the log.
  t_.random_values = {0x1234, 0x5678};
  ASSERT_EQ(agent->Start(DiscoveryMethod::Wpad), S_OK);
  ASSERT_EQ(t_.network().last_socket()->Deliver(
                DhcpReplyBytes(agent->request().header().xid, "10.0.0.5", std::nullopt)),
            S_OK);
  FakeNameLookup* lookup = t_.network().last_lookup();
  // The same lookup object serves the next candidate, so it is completed twice: first for
  // wpad.sales.example.com, then for wpad.example.com.
  ASSERT_EQ(lookup->Complete(E_HOST_NOT_FOUND), S_OK);
  ASSERT_EQ(lookup->Complete(S_OK, {{"10.9.8.7", 80}}), S_OK);
  const std::vector<std::string> lines = t_.host().log().Lines();
  const char* expected[] = {
      "discovery: machine name \"pc1.sales.example.com\"",
      "discovery: DHCPINFORM sent on eth0 to 255.255.255.255 (xid 0x12345678, secs 0)",
      "discovery: DHCP reply from 10.0.0.5 has no option 252",
      "discovery: trying wpad.sales.example.com",
      "discovery: wpad.sales.example.com did not resolve",
      "discovery: trying wpad.example.com",
      "discovery: wpad.example.com resolved to 10.9.8.7",
      "discovery: found URL http://10.9.8.7:80/wpad.dat",
  };
  // Checks that each line is present, not the order of the lines or that there are no others.
  for (const char* line : expected) EXPECT_THAT(lines, Contains(std::string(line)));
  for (const auto& entry : t_.host().log().entries()) {
    EXPECT_EQ(entry.level, kLogLevelDebug);
    EXPECT_THAT(entry.text, HasSubstr("discovery: "));
  }
}

// The log is optional, unlike the services whose refusal makes Start fail.
TEST_F(DiscoveryAgentTest, WorksWithoutAHostLog) {
  t_.host().Refuse(HostLog::kIid);
  t_.detection().answer = "http://os.test/w.dat";
  ASSERT_EQ(t_.MakeAgent()->Start(DiscoveryMethod::System), S_OK);
  t_.RunDetections();
  EXPECT_EQ(t_.reports().size(), 1u);
  EXPECT_TRUE(t_.host().log().Lines().empty());
}

TEST(DiscoveryAgentPartsTest, DefaultsDrawFromTheMachine) {
  DiscoveryAgentParts parts = DefaultDiscoveryAgentParts();
  ASSERT_TRUE(parts.clock && parts.random && parts.detect && parts.machine_name &&
              parts.hardware_address);
  // The two clocks are read one after the other, so a few seconds of difference are allowed.
  EXPECT_NEAR(static_cast<double>(parts.clock()), static_cast<double>(std::time(nullptr)), 5);
  std::set<int> drawn;
  for (int i = 0; i < 16; ++i) {
    int value = parts.random();
    EXPECT_GE(value, 0);
    EXPECT_LE(value, RAND_MAX);
    drawn.insert(value);
  }
  // The set drops duplicates, so this fails only if all 16 draws are equal, which a working
  // generator practically never gives.
  EXPECT_GT(drawn.size(), 1u);
}

}  // namespace
}  // namespace signpost
