#include "resolver/resolver_test_fixture.h"

#include "module/live_objects.h"
#include "resolver/resolver_settings.h"

namespace signpost {

ResolverTest::ResolverTest() = default;

ResolverTest::~ResolverTest() {
  ReleaseResolver();
  EXPECT_EQ(LiveObjectCount(), 0) << "a resolver outlived its test";
}

void ResolverTest::MakeResolver(bool initialize) {
  PluginComponent* component = nullptr;
  ASSERT_EQ(ProxyResolver::Create(parts_.Make(), &component), S_OK);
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
  auto sink = RecordingResultSink::Make("loader");
  ASSERT_EQ(Resolve(sink.Get(), "http://loader/", "loader"), E_RESOLVE_PENDING);
  ASSERT_NE(parts_.download.live, nullptr);
  parts_.download.live->Deliver(script.c_str(), parts_.now + lifetime);
  Tick();
  ASSERT_EQ(sink->AnswerCount(), 1u);
  ASSERT_EQ(resolver_->state(), ScriptState::Settled);
  ASSERT_EQ(host_.timer().ArmedCount(), 0u);
  host_.log().Clear();
}

void ResolverTest::Tick() {
  ASSERT_EQ(host_.timer().ArmedCount(), 1u) << "one poll tick armed";
  EXPECT_EQ(host_.timer().DelayOf(host_.timer().ArmedIds()[0]), ProxyResolver::kPollIntervalMs);
  host_.timer().FireNext();
}

}  // namespace signpost
