// The resolver with engine threads: requests evaluated side by side, answers handed back to
// the host's thread by a no-delay timer, each sink's answers and each drain's in order, and a
// slow name lookup holding up only what must come after it.

#include <string>
#include <vector>

#include "host/setting_keys.h"
#include "pac/host_address_cache.h"
#include "resolver/resolver_test_fixture.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

using Strings = std::vector<std::string>;

// Resolves slow.example, a name the tests hold; every other host answers without a lookup.
constexpr char kLookupScript[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (host == 'slow.example') return 'PROXY ' + dnsResolve(host) + ':1';\n"
    "  return 'PROXY fast-' + host;\n"
    "}\n";

class EngineThreadsTest : public ResolverTest {
 protected:
  EngineThreadsTest() {
    FakeSocketsReset();
    HostAddressCache::Instance().ClearForTesting();
    FakeSocketsSetAnswers("slow.example", {"10.0.0.9"});
    host_.settings().Set(kEngineThreadsSetting, "4");
    // The engine threads of this process; worker processes are tested through the host.
    host_.settings().Set(kEngineIsolationSetting, kEngineIsolationThread);
  }
  // A held lookup left behind would keep teardown waiting for its thread.
  ~EngineThreadsTest() override { FakeSocketsReleaseHeldNames(); }

  void MakeLoadedResolver() {
    MakeResolver();
    ASSERT_EQ(resolver_->engine_thread_count(), 4u);
    LoadScript(kLookupScript);
  }
};

TEST_F(EngineThreadsTest, TheSettingChoosesHowManyThreadsAndZeroKeepsScriptsOnTheHostsThread) {
  struct {
    const char* setting;
    size_t threads;
  } cases[] = {{"2", 2}, {"0", 0}, {"many", EvaluationPool::DefaultThreadCount()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    host_.settings().Set(kEngineThreadsSetting, c.setting);
    MakeResolver();
    EXPECT_EQ(resolver_->engine_thread_count(), c.threads);
    LoadScript(kLookupScript);
    auto sink = Sink();
    EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), c.threads ? E_RESOLVE_PENDING : S_OK);
    FinishEngineWork();
    EXPECT_EQ(sink->OnlyText(), "PROXY fast-a");
    ReleaseResolver();
  }
}

TEST_F(EngineThreadsTest, ASlowLookupHoldsUpOnlyTheAnswersOfItsOwnSink) {
  MakeLoadedResolver();
  FakeSocketsHoldName("slow.example");
  auto a = Sink("a");
  auto b = Sink("b");
  EXPECT_EQ(Resolve(a.Get(), "http://slow.example/", "slow.example"), E_RESOLVE_PENDING);
  FakeSocketsWaitForHeldLookup("slow.example");
  EXPECT_EQ(Resolve(a.Get(), "http://a2/", "a2"), E_RESOLVE_PENDING);
  EXPECT_EQ(Resolve(b.Get(), "http://b/", "b"), E_RESOLVE_PENDING);
  // Answered at once where nothing was evaluated, yet it still follows a's earlier requests.
  EXPECT_EQ(ResolveGated(a.Get(), "http://a3/", "a3"), E_RESOLVE_PENDING);
  EXPECT_EQ(Resolve(a.Get(), "http://a4/", "a4"), E_RESOLVE_PENDING);

  FinishEngineWork(/*still_running=*/1);
  EXPECT_EQ(journal_, (Strings{"b=PROXY fast-b"})) << "b needs no lookup and waits for none";
  EXPECT_EQ(a->AnswerCount(), 0u) << "a's later answers wait for its first";

  FakeSocketsReleaseHeldNames();
  FinishEngineWork();
  EXPECT_EQ(journal_, (Strings{"b=PROXY fast-b", "a=PROXY 10.0.0.9:1", "a=PROXY fast-a2",
                               "a=DIRECT", "a=PROXY fast-a4"}));
  EXPECT_EQ(resolver_->evaluation_count(), 0u);
  EXPECT_EQ(host_.timer().ArmedCount(), 0u);
}

TEST_F(EngineThreadsTest, ManyRequestsOfOneSinkAreAnsweredInRequestOrder) {
  MakeLoadedResolver();
  auto sink = Sink("s");
  Strings expected;
  for (int i = 0; i < 64; ++i) {
    const std::string host = "h" + std::to_string(i);
    ASSERT_EQ(Resolve(sink.Get(), ("http://" + host + "/").c_str(), host.c_str()),
              E_RESOLVE_PENDING);
    expected.push_back("s=PROXY fast-" + host);
  }
  FinishEngineWork();
  EXPECT_EQ(journal_, expected);
}

TEST_F(EngineThreadsTest, QueuedRequestsAreAnsweredInArrivalOrderEvenPastASlowLookup) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://config/proxy.pac");
  MakeResolver();
  FakeSocketsHoldName("slow.example");
  auto a = Sink("a");
  auto b = Sink("b");
  auto c = Sink("c");
  EXPECT_EQ(Resolve(a.Get(), "http://slow.example/", "slow.example"), E_RESOLVE_PENDING);
  EXPECT_EQ(Resolve(b.Get(), "http://b/", "b"), E_RESOLVE_PENDING);
  EXPECT_EQ(ResolveGated(c.Get(), "http://c/", "c"), E_RESOLVE_PENDING);
  parts_.download.live->Deliver(kLookupScript, parts_.now + 3600);
  Tick();  // the drain hands all three to the engine threads
  FakeSocketsWaitForHeldLookup("slow.example");
  FinishEngineWork(/*still_running=*/1);
  EXPECT_TRUE(journal_.empty()) << "b and c arrived after a";

  FakeSocketsReleaseHeldNames();
  FinishEngineWork();
  EXPECT_EQ(journal_, (Strings{"a=PROXY 10.0.0.9:1", "b=PROXY fast-b", "c=DIRECT"}));
  // Requests after the drain are on their own again.
  auto d = Sink("d");
  EXPECT_EQ(Resolve(d.Get(), "http://d/", "d"), E_RESOLVE_PENDING);
  FinishEngineWork();
  EXPECT_EQ(journal_.back(), "d=PROXY fast-d");
}

TEST_F(EngineThreadsTest, NothingAScriptLeavesInItsGlobalReachesTheNextRequest) {
  host_.settings().Set(kEngineThreadsSetting, "1");  // one thread: one context, one kept script
  MakeResolver();
  LoadScript(
      "function FindProxyForURL(url, host) {\n"
      "  var seen = typeof leftOver + ',' + typeof ({}).polluted;\n"
      "  leftOver = host;\n"
      "  Object.prototype.polluted = true;\n"
      "  return seen;\n"
      "}\n");
  auto sink = Sink("s");
  for (const char* host : {"one", "two", "three"}) {
    EXPECT_EQ(Resolve(sink.Get(), "http://x/", host), E_RESOLVE_PENDING);
  }
  FinishEngineWork();
  EXPECT_EQ(journal_,
            (Strings{"s=undefined,undefined", "s=undefined,undefined", "s=undefined,undefined"}));
}

TEST_F(EngineThreadsTest, ErrorsAndAlertsReachTheLogOnTheHostsThreadBeforeTheResult) {
  MakeResolver();
  LoadScript("function FindProxyForURL(url, host) {\n  alert('hi ' + host);\n  return x;\n}\n");
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
  FinishEngineWork();
  EXPECT_EQ(sink->OnlyText(), std::nullopt);
  EXPECT_EQ(host_.log().Lines(),
            (Strings{"ResolveProxy for host a", "PAC alert for host a: hi a",
                     "PAC script error for host a at line 3: ReferenceError: x is not defined"}));
}

TEST_F(EngineThreadsTest, TeardownDropsAnswersNotYetHandedBackAndLeavesNoTimer) {
  MakeLoadedResolver();
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
  resolver_->WaitForEngineThreadsForTesting();
  EXPECT_EQ(host_.timer().ArmedCount(), 1u) << "the hand-back is on its way";
  EXPECT_EQ(resolver_->Shutdown(), S_OK);
  EXPECT_EQ(host_.timer().ArmedCount(), 0u);
  EXPECT_EQ(sink->AnswerCount(), 0u);
  EXPECT_EQ(resolver_->engine_thread_count(), 0u);
  EXPECT_EQ(resolver_->evaluation_count(), 0u);
}

TEST_F(EngineThreadsTest, ASinkThatShutsTheResolverDownWhileAnswersGoOutStopsThem) {
  MakeLoadedResolver();
  auto first = Sink("first");
  auto second = Sink("second");
  first->SetOnResult([this] { (void)resolver_->Shutdown(); });
  EXPECT_EQ(Resolve(first.Get(), "http://a/", "a"), E_RESOLVE_PENDING);
  resolver_->WaitForEngineThreadsForTesting();
  EXPECT_EQ(Resolve(second.Get(), "http://b/", "b"), E_RESOLVE_PENDING);
  // Both outcomes come back with the one timer; the first answer tears the resolver down.
  FinishEngineWork();
  EXPECT_EQ(journal_, (Strings{"first=PROXY fast-a"}));
  EXPECT_EQ(second->AnswerCount(), 0u);
  EXPECT_EQ(host_.timer().ArmedCount(), 0u);
}

}  // namespace
}  // namespace signpost
