#pragma once
// ResolverTest: a ProxyResolver over the fake host and fake parts, with helpers to make
// requests, answer them and read what happened. Requests are answered by the real engine.

#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/testing/fake_host.h"
#include "host/testing/recording_listener.h"
#include "host/testing/recording_result_sink.h"
#include "resolver/proxy_resolver.h"
#include "resolver/testing/fake_resolver_parts.h"

namespace signpost {

// FindProxyForURL answers "url|host", to show exactly what the script was given.
inline constexpr char kEchoScript[] =
    "function FindProxyForURL(url, host) { return url + '|' + host; }";
// Names a streaming scheme outside a comment, so gated requests are evaluated.
inline constexpr char kStreamingScript[] =
    "function FindProxyForURL(url, host) {\n"
    "  if (url.substring(0, 5) == 'rtsp:') return 'PROXY media:554';\n"
    "  return 'PROXY web:' + host;\n"
    "}\n";

class ResolverTest : public ::testing::Test {
 protected:
  ResolverTest();
  ~ResolverTest() override;

  // A resolver over the fake parts, initialised with the host's root unless told otherwise.
  void MakeResolver(bool initialize = true);
  // Drops the test's reference; the resolver's final release runs its teardown.
  void ReleaseResolver();

  ComPtr<RecordingResultSink> Sink(const std::string& label = "sink");
  ComPtr<RecordingListener> Listener(const std::string& label);
  HResult Resolve(RecordingResultSink* sink, const char* url, const char* host = "host");
  HResult ResolveGated(RecordingResultSink* sink, const char* url, const char* host = "host");

  // Makes the script the resolver holds: delivered by a download of `url` that a configured
  // URL starts, expiring `lifetime` seconds from now. Leaves the state settled, no requests
  // waiting and no timer armed.
  void LoadScript(const std::string& script, int64_t lifetime = 3600,
                  const std::string& url = "http://wpad/proxy.pac");

  // Fires the one armed poll tick; fails the test unless exactly one is armed.
  void Tick();
  // With engine threads: waits until at most `still_running` evaluations run, then fires the
  // timers that hand the finished ones back, so their answers go out.
  void FinishEngineWork(size_t still_running = 0);

  FakeHost host_;
  FakeResolverParts parts_;
  std::vector<std::string> journal_;
  ComPtr<ProxyResolver> resolver_;
};

}  // namespace signpost
