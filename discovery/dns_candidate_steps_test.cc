// The DNS candidates through the agent: which names are looked up, what a completion does,
// and the one system detection at the end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "discovery/discovery_agent.h"
#include "discovery/testing/agent_test_host.h"
#include "host/host_classes.h"
#include "host/testing/tracked_object.h"

namespace signpost {
namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::Optional;

// An address whose text cannot be had.
class UnreadableAddress final : public Component<UnreadableAddress, HostAddress>,
                                private TrackedObject {
 public:
  UnreadableAddress() : TrackedObject("UnreadableAddress") {}
  uint32_t Family() override { return kAddressFamilyIpv4; }
  HResult Ipv4(uint32_t*) override { return E_FAIL; }
  HResult SetIpv4(uint32_t) override { return E_FAIL; }
  HResult IsBroadcast() override { return E_FAIL; }
  // Fails the way a host out of memory would: an error and a null text. The agent reads the text
  // before the port, so the valid port below must not lead to a URL.
  HResult AddressValue(HostValue** text) override {
    *text = nullptr;
    return E_OUTOFMEMORY;
  }
  HResult SetAddress(HostValue*) override { return E_FAIL; }
  uint16_t Port() override { return 80; }
  HResult SetPort(uint16_t) override { return E_FAIL; }

 private:
  ~UnreadableAddress() override = default;
};

// Starts the chain with port 68 refused, so that the candidates begin at once.
DiscoveryAgent* StartAtTheCandidates(AgentTestHost& t) {
  // Has to be set before Start, which runs on into the first candidate's lookup before it returns.
  t.network().FailSocketOpen(E_FAIL);
  DiscoveryAgent* agent = t.MakeAgent();
  EXPECT_EQ(agent->Start(DiscoveryMethod::Wpad), S_OK);
  return agent;
}

// Follows each name to its end. "pc1.sales.example.com" gives two lookups, one per completion, and
// the third step meets "com", a public suffix, and queues the detection. "pc1" has no dot, so its
// walk ends inside Start.
TEST(DnsCandidateStepsTest, EveryCandidateFailsThenOneSystemDetection) {
  struct {
    const char* machine_name;
    std::vector<std::string> candidates;
  } cases[] = {
      {"pc1.sales.example.com", {"wpad.sales.example.com", "wpad.example.com"}},
      {"pc1.example.co.uk", {"wpad.example.co.uk"}},
      {"pc1..example.com", {"wpad.example.com"}},
      {"pc1.example.com.", {"wpad.example.com."}},
      {"pc1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine_name);
    AgentTestHost t;
    t.machine_name = c.machine_name;
    DiscoveryAgent* agent = StartAtTheCandidates(t);
    // One lookup object serves all candidates of a walk. It is created for any machine name that
    // is not empty, so even "pc1" has one, with no names in it.
    ASSERT_EQ(t.network().lookups().size(), 1u);
    FakeNameLookup& lookup = *t.network().last_lookup();
    while (lookup.running()) {
      // The detection is the last resort: nothing may be queued for the worker while a candidate
      // is still being looked up.
      EXPECT_EQ(t.worker().pending_count(), 0u);
      // The completion starts the next lookup before it returns, which is what keeps the loop
      // going. An assertion, so that an unexpected result ends the test instead of looping on.
      ASSERT_EQ(lookup.Complete(E_HOST_NOT_FOUND), S_OK);
    }
    EXPECT_THAT(lookup.names(), ElementsAreArray(c.candidates));
    EXPECT_THAT(lookup.services(), Each(std::string("80")));
    EXPECT_EQ(agent->state(), DiscoveryState::OsDetection);
    EXPECT_EQ(t.worker().pending_count(), 1u);
    // Queuing the detection is not yet an answer; the owner hears nothing until the worker has run
    // it.
    EXPECT_TRUE(t.reports().empty());
    t.RunDetections();
    EXPECT_EQ(t.detection().calls, 1);
    ASSERT_EQ(t.reports().size(), 1u);
    // A report without a URL is how the owner learns that nothing was found; it still gets exactly
    // one.
    EXPECT_EQ(t.reports()[0].url, std::nullopt);
  }
}

TEST(DnsCandidateStepsTest, EmptyMachineNameQueuesTheDetectionWithoutALookup) {
  AgentTestHost t;
  t.machine_name = "";
  DiscoveryAgent* agent = StartAtTheCandidates(t);
  EXPECT_TRUE(t.network().lookups().empty());
  // The state stays at DnsCandidates because only a walk that runs out of names sets OsDetection;
  // here the detection is queued before any walk begins.
  EXPECT_EQ(agent->state(), DiscoveryState::DnsCandidates);
  EXPECT_EQ(t.worker().pending_count(), 1u);
  t.RunDetections();
  EXPECT_EQ(t.reports().size(), 1u);
}

TEST(DnsCandidateStepsTest, AMachineNameTooLongToKeepGivesNoCandidates) {
  AgentTestHost t;
  // 4 + 250 + 12 = 266 characters, more than the 255 that a 256-byte name field holds beside its
  // terminator. The name is dropped whole, since a cut one could end in another domain.
  t.machine_name = "pc1." + std::string(250, 'a') + ".example.com";
  DiscoveryAgent* agent = StartAtTheCandidates(t);
  EXPECT_STREQ(agent->machine_name(), "");
  EXPECT_TRUE(t.network().lookups().empty());
  t.RunDetections();
}

TEST(DnsCandidateStepsTest, FirstResolvingCandidateGivesTheUrlOfItsAddress) {
  AgentTestHost t;
  DiscoveryAgent* agent = StartAtTheCandidates(t);
  FakeNameLookup& lookup = *t.network().last_lookup();
  // Two addresses come back, but only the first is used, and its port goes into the URL even when
  // it is 80.
  ASSERT_EQ(lookup.Complete(S_OK, {{"10.1.2.3", 80}, {"10.1.2.4", 80}}), S_OK);
  ASSERT_EQ(t.reports().size(), 1u);
  EXPECT_THAT(t.reports()[0].url, Optional(std::string("http://10.1.2.3:80/wpad.dat")));
  EXPECT_EQ(agent->state(), DiscoveryState::Delivered);
  EXPECT_EQ(lookup.names().size(), 1u) << "no further candidate is tried";
  EXPECT_EQ(t.worker().pending_count(), 0u);
}

// Each row spoils a different part of the completion: the status, the count, the list, its first
// entry, or the text of that entry. All must count as "did not resolve" and start the second
// candidate.
TEST(DnsCandidateStepsTest, EachKindOfFailureMovesOnToTheNextCandidate) {
  // Holds the address for the whole test, as the list below has only a bare pointer to it and each
  // run of the loop builds a new host.
  ComPtr<HostAddress> unreadable = MakeCounted<UnreadableAddress>();
  HostAddress* unreadable_list[] = {unreadable.Get()};
  HostAddress* null_entry[] = {nullptr};
  struct Case {
    const char* name;
    std::function<HResult(FakeNameLookup&)> fail;
  };
  const Case cases[] = {
      {"failure status", [](FakeNameLookup& l) { return l.Complete(E_HOST_NOT_FOUND); }},
      {"no addresses", [](FakeNameLookup& l) { return l.Complete(S_OK); }},
      {"a count without a list", [](FakeNameLookup& l) { return l.CompleteRaw(S_OK, 2, nullptr); }},
      {"a null first address",
       [&](FakeNameLookup& l) { return l.CompleteRaw(S_OK, 1, null_entry); }},
      {"an unreadable first address",
       [&](FakeNameLookup& l) { return l.CompleteRaw(S_OK, 1, unreadable_list); }},
      {"an empty address text",
       [](FakeNameLookup& l) {
         return l.Complete(S_OK, {{"", 80}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentTestHost t;
    StartAtTheCandidates(t);
    FakeNameLookup& lookup = *t.network().last_lookup();
    // The sink answers S_OK even to a failed lookup: the failure is dealt with by moving on and is
    // not handed back to the host.
    EXPECT_EQ(c.fail(lookup), S_OK);
    EXPECT_EQ(lookup.names().size(), 2u);
    EXPECT_TRUE(lookup.running());
    // Port 8080 shows that the URL takes its port from the address, not from the service text "80"
    // that was asked for.
    ASSERT_EQ(lookup.Complete(S_OK, {{"10.1.2.3", 8080}}), S_OK);
    ASSERT_EQ(t.reports().size(), 1u);
    EXPECT_THAT(t.reports()[0].url, Optional(std::string("http://10.1.2.3:8080/wpad.dat")));
  }
}

TEST(DnsCandidateStepsTest, ALookupThatCannotStartCountsAsFailed) {
  {
    SCOPED_TRACE("every start refused: the walk ends without waiting");
    AgentTestHost t;
    // Refused before the agent starts, so both candidates are tried and given up within Start and
    // no completion is ever needed.
    t.network().FailLookupStarts(E_OUTOFMEMORY);
    DiscoveryAgent* agent = StartAtTheCandidates(t);
    // The fake records a name even when its start is refused, so the list shows what was
    // attempted, not what ran.
    EXPECT_EQ(t.network().last_lookup()->names(),
              (std::vector<std::string>{"wpad.sales.example.com", "wpad.example.com"}));
    EXPECT_EQ(agent->state(), DiscoveryState::OsDetection);
    EXPECT_EQ(t.worker().pending_count(), 1u);
    t.RunDetections();
    EXPECT_EQ(t.reports().size(), 1u);
  }
  {
    SCOPED_TRACE("the second start refused");
    AgentTestHost t;
    DiscoveryAgent* agent = StartAtTheCandidates(t);
    FakeNameLookup& lookup = *t.network().last_lookup();
    // The first lookup is already running, so only the second is refused. After "example.com"
    // comes "com", which ends the walk inside the same completion.
    lookup.FailStart(E_OUTOFMEMORY);
    ASSERT_EQ(lookup.Complete(E_HOST_NOT_FOUND), S_OK);
    EXPECT_EQ(lookup.names().size(), 2u);
    EXPECT_EQ(agent->state(), DiscoveryState::OsDetection);
    EXPECT_EQ(t.worker().pending_count(), 1u);
    t.RunDetections();
    EXPECT_EQ(t.reports().size(), 1u);
  }
}

TEST(DnsCandidateStepsTest, NoLookupOrNoSinkFallsBackToTheDetection) {
  struct Case {
    const char* name;
    std::function<void(AgentTestHost&)> refuse;
    // How many lookup objects the host handed out: none when creation is refused, one when the
    // object exists but will not take the sink.
    size_t lookups;
  };
  const Case cases[] = {
      {"lookup refused", [](AgentTestHost& t) { t.network().FailNameLookups(E_OUTOFMEMORY); }, 0},
      {"sink refused", [](AgentTestHost& t) { t.network().FailLookupSinks(E_FAIL); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentTestHost t;
    c.refuse(t);
    DiscoveryAgent* agent = StartAtTheCandidates(t);
    EXPECT_EQ(t.network().lookups().size(), c.lookups);
    // Without a lookup there is no last one to ask, so the names are checked only for the refused
    // sink, where no start may have been tried.
    if (c.lookups) {
      EXPECT_TRUE(t.network().last_lookup()->names().empty());
    }
    EXPECT_EQ(agent->state(), DiscoveryState::DnsCandidates);
    EXPECT_EQ(t.worker().pending_count(), 1u);
    t.RunDetections();
    EXPECT_EQ(t.reports().size(), 1u);
  }
}

TEST(DnsCandidateStepsTest, NoWorkerAtTheEndReportsNothingFound) {
  AgentTestHost t;
  // Refuses the worker that the detection needs. The candidates do not use it, so the walk runs as
  // usual and the refusal shows only at its end.
  t.host().factory().Fail(kClassHostWorker, E_OUTOFMEMORY);
  DiscoveryAgent* agent = StartAtTheCandidates(t);
  FakeNameLookup& lookup = *t.network().last_lookup();
  while (lookup.running()) ASSERT_EQ(lookup.Complete(E_HOST_NOT_FOUND), S_OK);
  EXPECT_EQ(agent->state(), DiscoveryState::Failed);
  // No detection is run here: the refusal itself makes the report, within the last completion.
  ASSERT_EQ(t.reports().size(), 1u);
  EXPECT_EQ(t.reports()[0].url, std::nullopt);
}

TEST(DnsCandidateStepsTest, ACompletionAfterStopDoesNothing) {
  AgentTestHost t;
  DiscoveryAgent* agent = StartAtTheCandidates(t);
  // A counted reference, so that the lookup can still be examined after the agent has let go of
  // it.
  ComPtr<FakeNameLookup> lookup(t.network().last_lookup());
  t.DropAgent();
  EXPECT_EQ(lookup->cancel_count(), 1);
  EXPECT_FALSE(lookup->has_sink());
  // A host that calls the sink anyway finds nothing to report to.
  HostAddress* none[] = {nullptr};
  EXPECT_EQ(agent->OnLookupComplete(S_OK, 1, none), S_OK);
  EXPECT_TRUE(t.reports().empty());
  // Still one name: had the completion been handled, its null address would have counted as a
  // failure and started the second candidate.
  EXPECT_EQ(lookup->names().size(), 1u);
}

}  // namespace
}  // namespace signpost
