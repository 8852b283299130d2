/*
 * Drives a resolver by hand: requests go in, a fake download is delivered, and fake timers are
 * fired to let the answers out. MakeResolver has to come before any request, and LoadScript builds
 * on Resolve, Tick and FinishEngineWork. Sinks and listeners made by the fixture share one
 * journal, so a test can check their order against each other.
 */
#include "resolver/resolver_test_fixture.h"

#include "module/live_objects.h"
#include "module/module_resolver.h"
#include "resolver/resolver_settings.h"

namespace signpost {

// Scripts run on the test's thread unless a test asks for engine threads.
ResolverTest::ResolverTest() { host_.settings().Set(kEngineThreadsSetting, "0"); }

// The reference is dropped before counting, because members are destroyed only after this body and
// resolver_ would still count as live.
ResolverTest::~ResolverTest() {
  ReleaseResolver();
  EXPECT_EQ(LiveObjectCount(), 0) << "a resolver outlived its test";
}

void ResolverTest::MakeResolver(bool initialize) {
  PluginComponent* component = nullptr;
  // A failed ASSERT leaves only this helper, so the calling test would carry on with resolver_
  // unset.
  ASSERT_EQ(CreateModuleResolver(parts_.Make(), &component), S_OK);
  resolver_ = ComPtr<ProxyResolver>::Adopt(static_cast<ProxyResolver*>(component));
  if (initialize) {
    ASSERT_EQ(resolver_->Initialize(host_.root()), S_OK);
  }
}

void ResolverTest::ReleaseResolver() { resolver_ = nullptr; }

ComPtr<RecordingResultSink> ResolverTest::Sink(const std::string& label) {
  return RecordingResultSink::Make(label, &journal_);
}

ComPtr<RecordingListener> ResolverTest::Listener(const std::string& label) {
  return RecordingListener::Make(label, &journal_);
}

HResult ResolverTest::Resolve(RecordingResultSink* sink, const char* url, const char* host) {
  return resolver_->ResolveProxy(sink, url, host);
}

HResult ResolverTest::ResolveGated(RecordingResultSink* sink, const char* url, const char* host) {
  return resolver_->ResolveProxyGated(sink, url, host);
}

void ResolverTest::LoadScript(const std::string& script, int64_t lifetime, const std::string& url) {
  host_.settings().Set(kConfiguredScriptUrlSetting, url);
  // Made without the journal, so the loading request's answer leaves no entry there.
  auto sink = RecordingResultSink::Make("loader");
  ASSERT_EQ(Resolve(sink.Get(), "http://loader/", "loader"), E_RESOLVE_PENDING);
  ASSERT_NE(parts_.download.live, nullptr);
  parts_.download.live->Deliver(script.c_str(), parts_.now + lifetime);
  // Delivery settles the state but leaves the request queued; this tick drains the queue, and
  // FinishEngineWork collects the answer if an engine thread evaluates it.
  Tick();
  FinishEngineWork();
  ASSERT_EQ(sink->AnswerCount(), 1u);
  ASSERT_EQ(resolver_->state(), ScriptState::Settled);
  ASSERT_EQ(host_.timer().ArmedCount(), 0u);
  host_.log().Clear();
}

void ResolverTest::Tick() {
  ASSERT_EQ(host_.timer().ArmedCount(), 1u) << "one poll tick armed";
  // Once acquisition has ended, the queue is drained at once rather than a poll interval on.
  const uint32_t delay =
      resolver_->state() == ScriptState::Settled ? 0 : ProxyResolver::kPollIntervalMs;
  EXPECT_EQ(host_.timer().DelayOf(host_.timer().ArmedIds()[0]), delay);
  host_.timer().FireNext();
}

void ResolverTest::FinishEngineWork(size_t still_running) {
  if (resolver_->engine_thread_count() == 0) return;
  resolver_->WaitForEngineThreadsForTesting(still_running);
  // The hand-back's timers have no delay; a poll tick may be armed beside them.
  for (bool fired = true; fired;) {
    // Firing may change the armed timers, so the list is fetched again after each one. With delays
    // 0, poll, 0, two passes fire the zeros and a third finds none and ends the loop.
    fired = false;
    for (HostTimerId id : host_.timer().ArmedIds()) {
      if (host_.timer().DelayOf(id) != 0) continue;
      fired = host_.timer().Fire(id);
      break;
    }
  }
}

}  // namespace signpost
