/*
 * Drives a resolver from creation to teardown against a fake host and fake network, disk,
 * discovery and download parts. A test first plants settings or a disk copy, then makes the
 * resolver and sends requests: S_OK means the sink has its answer, E_RESOLVE_PENDING that the
 * request is queued. For a queued one the test delivers the script through a part's `live` object
 * and calls Tick(), which drains the queue. Named sinks and listeners write to the shared
 * journal_, so one comparison checks both texts and order. Settings and parts outlive a resolver,
 * which lets a test release it and look at what teardown stored.
 */
#include "resolver/proxy_resolver.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/host_classes.h"
#include "host/host_transfer.h"
#include "module/live_objects.h"
#include "pac/script_engine_host.h"
#include "resolver/resolver_log.h"
#include "resolver/resolver_settings.h"
#include "resolver/resolver_test_fixture.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

using Strings = std::vector<std::string>;

// Reads the reference count without changing it: AddRef raises it by one and Release returns what
// is left. The caller must hold a reference, or the Release here would be the last and destroy the
// object.
template <class T>
uint32_t References(T* object) {
  object->AddRef();
  return object->Release();
}

TEST_F(ResolverTest, QueryInterfaceAnswersExactlyTheThreeIdentities) {
  // Not initialized: the identities must not depend on the host's services.
  MakeResolver(/*initialize=*/false);
  ProxyResolver* r = resolver_.Get();
  struct Case {
    const char* name;
    Guid iid;
    void* expected;
  } cases[] = {
      {"universal", kUnknownIid, static_cast<PluginComponent*>(r)},
      {"PluginComponent", PluginComponent::kIid, static_cast<PluginComponent*>(r)},
      {"ResolverDescription", ResolverDescription::kIid, static_cast<ResolverDescription*>(r)},
      {"ResolverService", ResolverService::kIid, static_cast<ResolverService*>(r)},
      {"NetworkChangeSink", NetworkChangeSink::kIid, nullptr},
      {"HostCallback", HostCallback::kIid, nullptr},
      {"DownloadDataSink", DownloadDataSink::kIid, nullptr},
  };
  // Asked through every base, the answers are the same and share one count.
  Unknown* bases[] = {static_cast<PluginComponent*>(r), static_cast<ResolverDescription*>(r),
                      static_cast<NetworkChangeSink*>(r), static_cast<ResolverService*>(r)};
  // NetworkChangeSink is among the bases asked but not among the identities granted: a holder of
  // that pointer can reach the other interfaces, while a query for NetworkChangeSink itself is
  // refused.
  for (Unknown* base : bases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Starts as a non-null value, so a refused query passes only if it clears the pointer
      // itself.
      void* out = reinterpret_cast<void*>(1);
      const uint32_t before = References(r);
      EXPECT_EQ(base->QueryInterface(c.iid, &out), c.expected ? S_OK : E_NOINTERFACE);
      // Compares addresses, not just success: the universal identity must be the PluginComponent
      // pointer whichever base was asked, since callers compare that pointer to tell whether two
      // interfaces belong to one object.
      EXPECT_EQ(out, c.expected);
      EXPECT_EQ(References(r), before + (c.expected ? 1 : 0));
      if (out) static_cast<Unknown*>(out)->Release();
    }
  }
}

TEST_F(ResolverTest, CreateHandsOutOneReferenceAndTheLastReleaseDestroys) {
  // Holds only if no earlier test in the process left a counted object alive.
  EXPECT_EQ(CanUnloadModule(), S_OK);
  MakeResolver(/*initialize=*/false);
  EXPECT_EQ(References(resolver_.Get()), 1u);
  EXPECT_EQ(CanUnloadModule(), E_FAIL);
  ReleaseResolver();
  EXPECT_EQ(CanUnloadModule(), S_OK);
}

TEST_F(ResolverTest, GetInfoReportsKindConstantsAndMask) {
  MakeResolver(/*initialize=*/false);
  uint32_t values[5] = {};
  EXPECT_EQ(resolver_->GetInfo(&values[0], &values[1], &values[2], &values[3], &values[4]), S_OK);
  EXPECT_EQ(values[0], 1u);
  EXPECT_EQ(values[1], ProxyResolver::kVersionMajor);
  EXPECT_EQ(values[2], ProxyResolver::kVersionMinor);
  EXPECT_EQ(values[3], ProxyResolver::kBuild);
  // Written out as a literal, unlike the version constants above, so a change to the mask has to
  // be made here too.
  EXPECT_EQ(values[4], 0xC000129Au);
}

TEST_F(ResolverTest, DescribeFillsABagWithTheTenCharacterValue) {
  MakeResolver();
  ComPtr<HostPropertyBag> bag;
  ASSERT_EQ(resolver_->Describe(bag.Put()), S_OK);
  ComPtr<HostValue> value;
  ASSERT_EQ(bag->Get(ProxyResolver::kDescribePropertyName, value.Put()), S_OK);
  ASSERT_TRUE(value);
  EXPECT_STREQ(value->Text(), "AutoConfig");
  EXPECT_EQ(value->Length(), 10);

  // A value that cannot be created does not fail the call: Describe still returns S_OK with a bag,
  // just an empty one. A bag that cannot be created, below, does fail it and leaves the caller's
  // pointer null.
  host_.factory().Fail(kClassHostValue);
  ASSERT_EQ(resolver_->Describe(bag.Put()), S_OK);
  EXPECT_EQ(bag->Count(), 0) << "without a value the bag comes back empty";

  host_.factory().Fail(kClassHostPropertyBag);
  EXPECT_EQ(resolver_->Describe(bag.Put()), E_OUTOFMEMORY);
  EXPECT_FALSE(bag);
}

TEST_F(ResolverTest, InitializeNeedsSettingsAndTimerButNotTheLog) {
  struct Case {
    const char* name;
    Guid refused;
    HResult expected;
  } cases[] = {
      {"no log", HostLog::kIid, S_OK},
      {"no settings", HostSettings::kIid, E_FAIL},
      {"no timer", HostTimer::kIid, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refuses one service per round and answers it again at the end, so each case fails for its
    // own service and not for one left over from the case before.
    host_.Refuse(c.refused);
    MakeResolver(/*initialize=*/false);
    EXPECT_EQ(resolver_->Initialize(host_.root()), c.expected);
    if (c.expected != S_OK) {
      auto sink = Sink();
      EXPECT_EQ(Resolve(sink.Get(), "http://a/"), E_FAIL) << "nothing can be served";
      EXPECT_EQ(sink->AnswerCount(), 0u);
    }
    ReleaseResolver();
    host_.Answer(c.refused);
  }
  // A failed Initialize does not use the object up: the same resolver is initialized successfully
  // right after it.
  MakeResolver(/*initialize=*/false);
  EXPECT_EQ(resolver_->Initialize(nullptr), E_FAIL);
  // Through the PluginComponent slot as well.
  EXPECT_EQ(static_cast<PluginComponent*>(resolver_.Get())->Initialize(host_.root()), S_OK);
}

TEST_F(ResolverTest, RequestsBeforeInitializeFailSetup) {
  MakeResolver(/*initialize=*/false);
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/"), E_FAIL);
  // The request is turned down before the network is even looked at.
  EXPECT_EQ(parts_.network.compute_calls, 0);
  EXPECT_EQ(resolver_->ResolveProxy(nullptr, "http://a/", "a"), E_FAIL) << "no sink";
}

// Uptime starts again from zero with the machine, so a stored tick larger than the current one
// must come from an earlier run and counts as no failure. The boundary is inclusive: now is kept,
// now + 1 becomes 0. Missing, unreadable and negative values become 0 as well.
TEST_F(ResolverTest, FailureTickReadAtInitializeAndIgnoredBeyondTheUptimeTick) {
  const int64_t now = host_.timer().UptimeTick();
  struct Case {
    std::optional<std::string> stored;
    int64_t expected;
  } cases[] = {
      {std::nullopt, 0},
      {"0", 0},
      {"not a number", 0},
      {std::to_string(now - 5), now - 5},
      {std::to_string(now), now},
      {std::to_string(now + 1), 0},  // saved before the machine restarted
      {"9223372036854775807", 0},
      {"-1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("<missing>"));
    if (c.stored) {
      host_.settings().Set(kFailureTickSetting, *c.stored);
    } else {
      // The settings outlive each round's resolver, so the missing case has to remove whatever was
      // stored before.
      host_.settings().Remove(kFailureTickSetting);
    }
    MakeResolver();
    EXPECT_EQ(resolver_->failure_tick(), c.expected);
    ReleaseResolver();
  }
}

// Follows the setting through three resolvers. The first reads "garbage" as 0 and ends with 0, so
// it leaves the text alone; the second records a failed discovery; the third clears it. That makes
// two writes in all.
TEST_F(ResolverTest, FailureTickIsWrittenAtTeardownAsDecimalTextWhenItChanged) {
  host_.settings().Set(kFailureTickSetting, "garbage");
  MakeResolver();
  ReleaseResolver();
  EXPECT_EQ(host_.settings().Get(kFailureTickSetting), "garbage") << "this run changed nothing";

  MakeResolver();
  auto sink = Sink();
  Resolve(sink.Get(), "http://a/", "a");
  parts_.discovery.live->Report(nullptr);
  Tick();
  ReleaseResolver();
  EXPECT_EQ(host_.settings().Get(kFailureTickSetting), std::to_string(host_.timer().UptimeTick()));

  // A later discovery that finds a URL clears it: a tick of 0 is written as 0.
  host_.timer().Advance(ProxyResolver::kFailureHoldOffMs);
  // The hold-off has been run out first: inside it this request would be answered without a
  // discovery, and there would be nothing to report a URL to.
  MakeResolver();
  Resolve(sink.Get(), "http://a/", "a");
  parts_.discovery.live->Report("http://wpad/wpad.dat");
  parts_.download.live->Deliver(kEchoScript, parts_.now + 60);
  Tick();
  // Shutdown alone stores the tick; the resolver need not be released for it.
  resolver_->Shutdown();
  EXPECT_EQ(host_.settings().Get(kFailureTickSetting), "0");
  EXPECT_EQ(host_.settings().WriteCount(kFailureTickSetting), 2);
}

// Counts the looks at the network to show when setup runs. Two failed requests make 2, the one
// without a disk folder 3 and the successful one 4; the next request adds none. Each change notice
// then adds one, and the setup redone for the new identity brings the total to 7.
TEST_F(ResolverTest, SetupFailsUntilAnIdentityIsFoundAndIsRedoneAfterANetworkChange) {
  parts_.disk.stored_expiry = parts_.now + 3600;  // nothing to refresh, nothing to load
  MakeResolver();
  parts_.network.result = E_FAIL;
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/"), E_FAIL);
  EXPECT_EQ(Resolve(sink.Get(), "http://a/"), E_FAIL);
  EXPECT_EQ(parts_.network.compute_calls, 2) << "retried on every request";
  EXPECT_EQ(sink->AnswerCount(), 0u);
  EXPECT_EQ(resolver_->pending_count(), 0u) << "nothing is queued";

  parts_.network.result = S_OK;
  parts_.disk.names_result = E_FAIL;
  EXPECT_EQ(Resolve(sink.Get(), "http://a/"), E_FAIL) << "no disk folder";
  parts_.disk.names_result = S_OK;
  EXPECT_EQ(Resolve(sink.Get(), "http://a/"), S_OK);
  EXPECT_EQ(sink->OnlyText(), "DIRECT");
  // The resolver hands itself to the network part as the sink for change notices, and prepares the
  // disk folder under the identity just computed.
  EXPECT_EQ(parts_.network.last_sink, static_cast<NetworkChangeSink*>(resolver_.Get()));
  EXPECT_EQ(parts_.disk.prepared_identity, parts_.network.identity);

  EXPECT_EQ(Resolve(sink.Get(), "http://a/"), S_OK);
  EXPECT_EQ(parts_.network.compute_calls, 4) << "set up once";
  // A change notice looks at the network: the same identity keeps the setup.
  static_cast<NetworkChangeSink*>(resolver_.Get())->OnNetworkChange();
  EXPECT_TRUE(resolver_->setup_done());
  EXPECT_EQ(parts_.network.compute_calls, 5);
  parts_.network.identity = 0x0A000000;
  static_cast<NetworkChangeSink*>(resolver_.Get())->OnNetworkChange();
  // The notice only undoes the setup; the new folder is prepared by the next request, which is why
  // the identity on disk is checked after it.
  EXPECT_FALSE(resolver_->setup_done());
  EXPECT_EQ(Resolve(sink.Get(), "http://a/"), S_OK);
  EXPECT_EQ(parts_.network.compute_calls, 7);
  EXPECT_EQ(parts_.disk.prepared_identity, 0x0A000000u);
}

// An unexpired date with no script text and no URL leaves nothing to load or refresh. Both kinds
// of request get DIRECT inside the call, and the state never moves to Acquiring.
TEST_F(ResolverTest, WithoutAScriptOrAUrlEveryRequestIsAnsweredDirectAtOnce) {
  parts_.disk.stored_expiry = parts_.now + 3600;
  MakeResolver();
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), S_OK);
  EXPECT_EQ(ResolveGated(sink.Get(), "rtsp://a/", "a"), S_OK);
  EXPECT_EQ(journal_, (Strings{"sink=DIRECT", "sink=DIRECT"}));
  EXPECT_EQ(resolver_->state(), ScriptState::Unsettled) << "nothing to acquire";
}

// A bare mention of rtsp: in a script comment leaves the script direct-only. The echo script would
// return the URL and host if it ran, so the gated answer DIRECT shows it was skipped, while the
// plain request to the same URL is evaluated.
TEST_F(ResolverTest, GatedRequestsAreAnsweredDirectUnevaluatedWhenTheScriptIsDirectOnly) {
  MakeResolver();
  LoadScript("// rtsp: streams are not special here\n" + std::string(kEchoScript));
  ASSERT_TRUE(resolver_->direct_only());
  auto sink = Sink();
  EXPECT_EQ(ResolveGated(sink.Get(), "rtsp://m/a", "m"), S_OK);
  EXPECT_EQ(Resolve(sink.Get(), "rtsp://m/a", "m"), S_OK);
  EXPECT_EQ(journal_, (Strings{"sink=DIRECT", "sink=http://m/a|m"}));

  ReleaseResolver();
  MakeResolver();
  LoadScript(kStreamingScript);
  ASSERT_FALSE(resolver_->direct_only());
  // Once the script is not direct-only, a gated request is evaluated and gets the script's own
  // answer for streams.
  EXPECT_EQ(ResolveGated(sink.Get(), "rtsp://m/a", "m"), S_OK);
  EXPECT_EQ(journal_.back(), "sink=PROXY media:554");
}

TEST_F(ResolverTest, BothTemplatesAndPrefixesReachTheScript) {
  MakeResolver();
  // The quoted schemes are added so that the script is not direct-only; without them the gated
  // cases below would be answered DIRECT and show nothing of the URL.
  LoadScript(std::string(kEchoScript) +
             "\n// keyword for gated requests: 'rtsp:'\nvar k = 'mms:';");
  ASSERT_FALSE(resolver_->direct_only());
  // A plain request has the prefixes rtsp: and mms: replaced by http: in any letter case. The
  // match includes the colon, so mmsh: passes unchanged, as does http:. A gated request hands its
  // URL over as it came.
  struct Case {
    bool gated;
    const char* url;
    const char* seen;
  } cases[] = {
      {false, "rtsp://m/a", "http://m/a|h"}, {false, "RTSP://m/a", "http://m/a|h"},
      {false, "mms://m/a", "http://m/a|h"},  {false, "mMs://m/a", "http://m/a|h"},
      {false, "mmsh://m/a", "mmsh://m/a|h"}, {false, "http://w/a", "http://w/a|h"},
      {true, "rtsp://m/a", "rtsp://m/a|h"},  {true, "mms://m/a", "mms://m/a|h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto sink = Sink();
    EXPECT_EQ(c.gated ? ResolveGated(sink.Get(), c.url, "h") : Resolve(sink.Get(), c.url, "h"),
              S_OK);
    EXPECT_EQ(sink->OnlyText(), c.seen);
  }
}

// URL and host must arrive as values and not as pieces of script source. The texts hold quotes, a
// backslash, a line feed and U+2028, which would end a string literal if they were pasted into
// one. Code that ran would call alert, here replaced by a function that sets `ran`, and turn the
// answer into 'RAN'.
TEST_F(ResolverTest, HostileUrlsAreHandedToTheScriptAsTheyAre) {
  MakeResolver();
  LoadScript(
      "var ran = false; function alert() { ran = true; }\n"
      "function FindProxyForURL(url, host) { return ran ? 'RAN' : url + '|' + host; }");
  const char* urls[] = {
      "http://x/'+alert(1)+'",  "http://x/\"+alert(1)+\"",          "http://x/\\');alert();('",
      "http://x/\n;alert();//", "http://x/\xE2\x80\xA8;alert();//", "rtsp://x/'+alert(1)+'",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    auto sink = Sink();
    EXPECT_EQ(Resolve(sink.Get(), url, "h');alert();('"), S_OK);
    std::string expected = url;
    // Plain requests still have their prefix replaced: the five characters of "rtsp:" give way to
    // "http:", and the rest must come back byte for byte.
    if (expected.rfind("rtsp:", 0) == 0) expected = "http:" + expected.substr(5);
    EXPECT_EQ(sink->OnlyText(), expected + "|h');alert();('");
  }
}

TEST_F(ResolverTest, MissingUrlOrHostEvaluatesAsEmptyText) {
  MakeResolver();
  LoadScript(kEchoScript);
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), nullptr, nullptr), S_OK);
  EXPECT_EQ(Resolve(sink.Get(), "http://u/", nullptr), S_OK);
  EXPECT_EQ(journal_, (Strings{"sink=|", "sink=http://u/|"}));
}

// A script that fails and one that returns '' look the same to the sink: status S_OK with null
// text. Only the log tells them apart, since the empty result adds no error line.
TEST_F(ResolverTest, ScriptsThatFailOrCaptureNothingStillAnswerWithNoText) {
  MakeResolver();
  struct Case {
    const char* name;
    const char* script;
    Strings log;
  } cases[] = {
      {"empty result",
       "function FindProxyForURL(u, h) { return ''; }",
       {"ResolveProxy for host a"}},
      {"throws",
       "function FindProxyForURL(u, h) { throw 1; }",
       {"ResolveProxy for host a", "PAC script error for host a at line 1: uncaught exception: 1"}},
      {"syntax error",
       "function FindProxyForURL(u, h) { return",
       {"ResolveProxy for host a",
        "PAC script error for host a at line 1: SyntaxError: missing } after function body"}},
      {"empty script",
       "",
       {"ResolveProxy for host a",
        "PAC script error for host a: Error: the script defines no function FindProxyForURL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadScript(c.script);
    auto sink = Sink();
    EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), S_OK);
    ASSERT_EQ(sink->AnswerCount(), 1u);
    EXPECT_EQ(sink->answers()[0].status, S_OK);
    EXPECT_EQ(sink->answers()[0].text, std::nullopt);
    // A failed evaluation must not stay counted as running.
    EXPECT_EQ(resolver_->evaluation_count(), 0u);
    EXPECT_EQ(host_.log().Lines(), c.log) << "no result line without a result";
    host_.log().Clear();
    // Each case gets a resolver of its own; the one made at the end of a round serves the next.
    ReleaseResolver();
    MakeResolver();
  }
}

// When the engine cannot be set up the request would otherwise never be answered.
TEST_F(ResolverTest, AnEngineThatCannotBeSetUpStillAnswersTheRequest) {
  MakeResolver();
  LoadScript(kEchoScript);
  ScriptEngineHost::SetConstructionFailureForTesting(true);
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), S_OK);
  // The switch is static and would carry over into later tests. It is turned back before the
  // ASSERT below, which leaves the test at once when it fails.
  ScriptEngineHost::SetConstructionFailureForTesting(false);
  ASSERT_EQ(sink->AnswerCount(), 1u);
  EXPECT_EQ(sink->answers()[0].text, std::nullopt);
  EXPECT_EQ(resolver_->evaluation_count(), 0u);
}

TEST_F(ResolverTest, RequestAndResultLogLinesOnlyWithALog) {
  MakeResolver();
  LoadScript(kStreamingScript);
  auto sink = Sink();
  Resolve(sink.Get(), "http://a/", "a");
  ResolveGated(sink.Get(), "rtsp://b/", "b");
  // Without a host the request line is left out, but the result is still logged: three requests
  // give five lines.
  Resolve(sink.Get(), "http://c/", nullptr);
  EXPECT_EQ(host_.log().Lines(),
            (Strings{"ResolveProxy for host a", "Proxy result: PROXY web:a",
                     "ResolveProxyGated for host b", "Proxy result: PROXY media:554",
                     "Proxy result: PROXY web:"}));
  for (const auto& entry : host_.log().entries()) {
    EXPECT_EQ(entry.level, kLogLevelDebug);
    EXPECT_EQ(entry.facility, 0);
    EXPECT_EQ(entry.lines, 1);
    EXPECT_EQ(entry.reserved, 0);
  }
  ReleaseResolver();

  host_.log().Clear();
  host_.Refuse(HostLog::kIid);
  MakeResolver();
  LoadScript(kStreamingScript);
  Resolve(sink.Get(), "http://a/", "a");
  ReleaseResolver();
  EXPECT_TRUE(host_.log().Lines().empty());
  // Three answers from the resolver with a log and one from the resolver without.
  EXPECT_EQ(sink->AnswerCount(), 4u) << "answered all the same";
}

// Mixes both kinds of request in one queue. Each keeps its kind while it waits: the gated one is
// evaluated with its rtsp: URL and gets the media proxy, while the plain rtsp: request is seen as
// http: and gets the web proxy.
TEST_F(ResolverTest, QueuedRequestsAreAnsweredInArrivalOrderByTheTickAfterTheScriptArrives) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://config/proxy.pac");
  MakeResolver();
  auto a = Sink("a");
  auto b = Sink("b");
  auto c = Sink("c");
  EXPECT_EQ(Resolve(a.Get(), "http://one/", "one"), E_RESOLVE_PENDING);
  EXPECT_EQ(resolver_->state(), ScriptState::Acquiring);
  EXPECT_EQ(parts_.download.urls, (Strings{"http://config/proxy.pac"}));
  EXPECT_EQ(ResolveGated(b.Get(), "rtsp://two/", "two"), E_RESOLVE_PENDING);
  EXPECT_EQ(Resolve(c.Get(), "rtsp://three/", "three"), E_RESOLVE_PENDING);
  EXPECT_EQ(host_.timer().ArmedCount(), 1u) << "never more than one tick armed";

  Tick();  // still acquiring: the tick re-arms itself
  EXPECT_TRUE(journal_.empty());
  EXPECT_EQ(host_.timer().ArmedCount(), 1u);

  parts_.download.live->Deliver(kStreamingScript, parts_.now + 3600);
  EXPECT_TRUE(journal_.empty()) << "answered by the tick, not by the arrival";
  Tick();
  EXPECT_EQ(journal_, (Strings{"a=PROXY web:one", "b=PROXY media:554", "c=PROXY web:three"}));
  EXPECT_EQ(host_.timer().ArmedCount(), 0u) << "the poll callback is gone once drained";
  EXPECT_EQ(resolver_->pending_count(), 0u);
}

TEST_F(ResolverTest, QueueOrderHoldsAcrossPollTicks) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://config/proxy.pac");
  MakeResolver();
  auto a = Sink("a");
  auto b = Sink("b");
  EXPECT_EQ(Resolve(a.Get(), "http://one/", "one"), E_RESOLVE_PENDING);
  // Ticks that find no script yet must neither drop nor reorder what waits; later requests, even
  // of a sink already queued, go behind it.
  Tick();
  Tick();
  EXPECT_EQ(Resolve(b.Get(), "http://two/", "two"), E_RESOLVE_PENDING);
  EXPECT_EQ(Resolve(a.Get(), "http://three/", "three"), E_RESOLVE_PENDING);
  parts_.download.live->Deliver(kEchoScript, parts_.now + 3600);
  Tick();
  EXPECT_EQ(journal_, (Strings{"a=http://one/|one", "b=http://two/|two", "a=http://three/|three"}));
}

TEST_F(ResolverTest, CancelRemovesOnlyTheOlderOfTwoRequestsOfASink) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://config/proxy.pac");
  MakeResolver();
  auto a = Sink("a");
  auto b = Sink("b");
  Resolve(a.Get(), "http://1/", "1");
  Resolve(b.Get(), "http://2/", "2");
  Resolve(a.Get(), "http://3/", "3");
  const uint32_t before = References(a.Get());
  // Takes the sink's oldest request out of the queue: of 1, 2 and 3 just 1 goes, and request 3 of
  // the same sink is still answered after 2.
  EXPECT_EQ(resolver_->CancelRequest(a.Get()), S_OK);
  EXPECT_EQ(References(a.Get()), before - 1) << "released, not called";
  auto stranger = Sink("stranger");
  // A sink with nothing queued is not an error, unlike a listener that was not registered.
  EXPECT_EQ(resolver_->CancelRequest(stranger.Get()), S_OK);
  EXPECT_EQ(resolver_->pending_count(), 2u);

  parts_.download.live->Deliver(kEchoScript, parts_.now + 3600);
  Tick();
  EXPECT_EQ(journal_, (Strings{"b=http://2/|2", "a=http://3/|3"}));
}

TEST_F(ResolverTest, ListenersAreToldInRegistrationOrderAndRemovedOnce) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://config/proxy.pac");
  MakeResolver();
  auto first = Listener("first");
  auto second = Listener("second");
  EXPECT_EQ(resolver_->AddListener(first.Get()), S_OK);
  EXPECT_EQ(resolver_->AddListener(second.Get()), S_OK);
  EXPECT_EQ(resolver_->AddListener(first.Get()), S_OK);
  EXPECT_EQ(resolver_->AddListener(nullptr), E_FAIL);
  auto never = Listener("never");
  EXPECT_EQ(resolver_->RemoveListener(never.Get()), E_LISTENER_NOT_FOUND);
  // The list is first, second, first. Removing the earliest entry leaves second, first, which is
  // the order heard below.
  EXPECT_EQ(resolver_->RemoveListener(first.Get()), S_OK) << "the first registration only";

  // Made without the fixture's journal, so that journal_ holds what the listeners heard and
  // nothing else.
  auto sink = RecordingResultSink::Make();
  Resolve(sink.Get(), "http://a/", "a");
  EXPECT_EQ(journal_,
            (Strings{"second:started", "first:started", "second:location=0", "first:location=0"}));
  // One reference is the test's own, the other belongs to the registration.
  EXPECT_EQ(References(second.Get()), 2u);
  parts_.download.live->Deliver(kEchoScript, parts_.now + 3600);
  Tick();
  ReleaseResolver();
  EXPECT_EQ(References(second.Get()), 1u) << "teardown releases every listener";
  EXPECT_EQ(References(first.Get()), 1u);
}

TEST_F(ResolverTest, TeardownRunsOnceAndDropsQueuedRequestsUnanswered) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://config/proxy.pac");
  MakeResolver();
  LoadScript(kEchoScript, /*lifetime=*/-10);  // expired: the next request refreshes
  auto listener = Listener("listener");
  resolver_->AddListener(listener.Get());
  auto a = Sink("a");
  auto b = Sink("b");
  EXPECT_EQ(Resolve(a.Get(), "http://1/", "1"), E_RESOLVE_PENDING);
  EXPECT_EQ(Resolve(b.Get(), "http://2/", "2"), E_RESOLVE_PENDING);
  ASSERT_EQ(host_.timer().ArmedCount(), 1u);
  const int cancels = host_.timer().CancelCount();
  const int writes = host_.settings().WriteCount(kFailureTickSetting);
  // Copied because the listener has already heard the refresh start; teardown must add nothing to
  // it.
  const Strings heard = journal_;

  EXPECT_EQ(resolver_->Shutdown(), S_OK);
  EXPECT_EQ(References(a.Get()), 1u);
  EXPECT_EQ(References(b.Get()), 1u);
  EXPECT_EQ(References(listener.Get()), 1u);
  EXPECT_EQ(host_.timer().ArmedCount(), 0u) << "the armed tick is cancelled";
  EXPECT_EQ(host_.timer().CancelCount(), cancels + 1);
  EXPECT_EQ(parts_.network.close_calls, 1);
  EXPECT_EQ(parts_.disk.forget_calls, 1);

  // Shutdown may be called again, and the release tears down once more. The parts are told to
  // close on each of the three passes, while the script goes to disk on the first alone.
  EXPECT_EQ(resolver_->Shutdown(), S_OK);
  ReleaseResolver();
  EXPECT_EQ(journal_, heard) << "no sink or listener heard anything from teardown";
  EXPECT_EQ(host_.settings().WriteCount(kFailureTickSetting), writes) << "unchanged, not stored";
  ASSERT_EQ(parts_.disk.write_backs.size(), 1u)
      << "the script kept for the refresh goes to disk once, with its passed expiry";
  EXPECT_EQ(parts_.disk.write_backs[0].expiry, parts_.now - 10);
  EXPECT_EQ(parts_.download.release_calls, 1 + 3) << "loader's arrival, then each teardown";
  EXPECT_EQ(parts_.network.close_calls, 3) << "closing again does nothing further";
}

TEST_F(ResolverTest, TeardownWritesTheScriptBackOnce) {
  MakeResolver();
  LoadScript(kEchoScript, 3600, "http://last/proxy.pac");
  resolver_->Shutdown();
  ReleaseResolver();
  ASSERT_EQ(parts_.disk.write_backs.size(), 1u);
  // Settings go to disk along with the script at teardown, and the URL recorded is the one the
  // script was loaded from.
  const auto& written = parts_.disk.write_backs[0];
  EXPECT_EQ(written.script, kEchoScript);
  EXPECT_EQ(written.expiry, parts_.now + 3600);
  EXPECT_EQ(written.current_url, "http://last/proxy.pac");
  EXPECT_TRUE(written.with_settings);
}

TEST_F(ResolverTest, ALateTickAfterTeardownDoesNothing) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://config/proxy.pac");
  MakeResolver();
  auto sink = Sink();
  Resolve(sink.Get(), "http://a/", "a");
  ASSERT_EQ(host_.timer().ArmedCount(), 1u);
  // The host has taken the tick to fire it when the resolver goes away.
  ComPtr<HostCallback> late = host_.timer().TakeDue(host_.timer().ArmedIds()[0]);
  // `late` keeps the callback alive although the resolver is gone. Invoke then has to find no
  // resolver behind it, return S_OK and arm no further tick.
  ReleaseResolver();
  EXPECT_EQ(late->Invoke(), S_OK);
  EXPECT_EQ(host_.timer().ArmedCount(), 0u) << "nothing re-armed";
  EXPECT_EQ(sink->AnswerCount(), 0u);
}

TEST_F(ResolverTest, ASinkThatShutsTheResolverDownDuringTheDrainStopsIt) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://config/proxy.pac");
  MakeResolver();
  auto a = Sink("a");
  auto b = Sink("b");
  Resolve(a.Get(), "http://1/", "1");
  Resolve(b.Get(), "http://2/", "2");
  // Runs inside the drain, between a's answer and b's. The drain has to cope with a host that
  // drops its reference there, and must not go on to b.
  a->SetOnResult([this] {
    resolver_->Shutdown();
    ReleaseResolver();  // the host lets go of it from inside the answer
  });
  parts_.download.live->Deliver(kEchoScript, parts_.now + 3600);
  Tick();
  EXPECT_EQ(journal_, (Strings{"a=http://1/|1"}));
  EXPECT_EQ(References(b.Get()), 1u) << "dropped unanswered";
}

// A sink that makes a request from its answer may start a new acquisition (the script that
// arrived had already expired); what is still queued then waits for the new script.
TEST_F(ResolverTest, ARequestThatRestartsAcquisitionDuringTheDrainHoldsTheRestBack) {
  host_.settings().Set(kConfiguredScriptUrlSetting, "http://config/proxy.pac");
  MakeResolver();
  auto a = Sink("a");
  auto b = Sink("b");
  auto c = Sink("c");
  Resolve(a.Get(), "http://1/", "1");
  Resolve(b.Get(), "http://2/", "2");
  a->SetOnResult([&] { EXPECT_EQ(Resolve(c.Get(), "http://3/", "3"), E_RESOLVE_PENDING); });
  // Expired on arrival by one second, it still answers a, for which it was fetched. The request a
  // makes from its answer finds it expired and starts a new acquisition, so b and c stay queued, b
  // in front.
  parts_.download.live->Deliver(kEchoScript, parts_.now - 1);
  Tick();
  EXPECT_EQ(journal_, (Strings{"a=http://1/|1"}));
  EXPECT_EQ(resolver_->state(), ScriptState::Acquiring);
  EXPECT_EQ(resolver_->pending_count(), 2u);

  a->SetOnResult(nullptr);
  parts_.download.live->Deliver(kEchoScript, parts_.now + 60);
  Tick();
  EXPECT_EQ(journal_, (Strings{"a=http://1/|1", "b=http://2/|2", "c=http://3/|3"}));
}

TEST_F(ResolverTest, NativesResolveThroughTheSocketsLibraryReleasedAtTeardown) {
  FakeSocketsReset();
  FakeSocketsSetAnswers("pac.example", {"10.1.2.3"});
  FakeSocketsSetLocalHostName("pac.example");
  MakeResolver();
  LoadScript(
      "function FindProxyForURL(url, host) {\n"
      "  return dnsResolve(host) + ' ' + myIpAddress() + ' ' + isResolvable('nowhere');\n"
      "}");
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://pac.example/", "pac.example"), S_OK);
  EXPECT_EQ(sink->OnlyText(), "10.1.2.3 10.1.2.3 false");
  // Read just before the release, so the difference of one belongs to this resolver's teardown and
  // not to earlier cleanups.
  const int cleanups = FakeSocketsCleanupCount();
  ReleaseResolver();
  EXPECT_EQ(FakeSocketsCleanupCount(), cleanups + 1) << "the resolver's acquisition is given back";
}

TEST_F(ResolverTest, NetworkChangeWritesBackAndForgetsTheNetwork) {
  MakeResolver();
  LoadScript(kEchoScript, 3600, "http://cfg/proxy.pac");
  // Saved now, because the change notice below resets the resolver's expiry to 0.
  const int64_t expiry = resolver_->expiry();
  parts_.network.identity = 0x0A000000;
  static_cast<NetworkChangeSink*>(resolver_.Get())->OnNetworkChange();
  // The write-back has to come before the forgetting: once the network is forgotten, both the
  // script and the URLs stored with it are gone from the resolver.
  ASSERT_EQ(parts_.disk.write_backs.size(), 1u);
  EXPECT_EQ(parts_.disk.write_backs[0].script, kEchoScript);
  EXPECT_EQ(parts_.disk.write_backs[0].source_url, "http://cfg/proxy.pac");
  EXPECT_EQ(parts_.disk.write_backs[0].current_url, "http://cfg/proxy.pac");
  EXPECT_FALSE(resolver_->script());
  EXPECT_FALSE(resolver_->current_script_url());
  EXPECT_FALSE(resolver_->configured_script_url());
  EXPECT_EQ(parts_.disk.forget_calls, 1);
  EXPECT_EQ(resolver_->state(), ScriptState::Settled) << "the state stays";
  EXPECT_EQ(resolver_->expiry(), 0) << "the old network's expiry is forgotten";

  parts_.disk.stored_expiry = expiry;  // the new network has a copy of its own

  parts_.disk.disk_text = "function FindProxyForURL(u, h) { return 'FROM DISK'; }";
  // The copy serves only the configured URL it records.
  parts_.disk.disk_url = "http://cfg/proxy.pac";
  auto sink = Sink();
  EXPECT_EQ(Resolve(sink.Get(), "http://a/", "a"), S_OK);
  EXPECT_EQ(sink->OnlyText(), "FROM DISK");
  // One look for the first setup, one for the notice and one for the setup redone by the request.
  EXPECT_EQ(parts_.network.compute_calls, 3);
}

}  // namespace
}  // namespace signpost
