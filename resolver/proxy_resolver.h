#pragma once
// ProxyResolver: the component the host creates and asks for proxies. It answers each request
// with what the PAC script's FindProxyForURL returns for the URL and host, through the
// request's ResultSink, or "DIRECT" when there is no script. It keeps the script current:
// from the disk copy, by downloading the configured or last URL, or by discovering the URL
// first. Requests that arrive while the script is being acquired wait in a queue and are
// answered in arrival order by the first 100 ms poll tick after acquisition has ended.
//
// The resolver keeps the requests, the queue, the listeners and the host's services; its
// ScriptAcquisition (script_acquisition.h, the order of the sources in script_sources.h)
// keeps the script, and its EvaluationDispatcher (evaluation_dispatcher.h) answers.
//
// Threads: every call (host interface calls, timer ticks, download events, network-change
// notices and discovery reports) must reach the resolver one at a time, on the host's
// thread. Scripts run on a small pool of engine threads (the EngineThreads setting; 0 runs
// them on the host's thread, synchronously): a request is then answered later
// (E_RESOLVE_PENDING), its outcome handed back to the host's thread through a no-delay host
// timer. Each sink hears its answers in the order of its requests, and queued requests are
// answered in arrival order. Only that hand-back and the natives' name operations are shared
// with the engine threads, and both are guarded; the rest of the resolver's state stays on
// the host's thread.
//
// Lifetime: CreateResolver (or Create) hands out one reference. Shutdown, and the final
// Release, run the teardown once: listeners released, disk copy written back, failure tick
// stored, queued requests dropped unanswered, evaluations and host services released.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"
#include "host/host_services.h"
#include "host/resolver_interfaces.h"
#include "pac/engine_limits.h"
#include "pac/engine_owner.h"
#include "pac/evaluation_pool.h"
#include "resolver/acquisition_owner.h"
#include "resolver/answer_order.h"
#include "resolver/evaluation_dispatcher.h"
#include "resolver/location_discovery.h"
#include "resolver/pending_queue.h"
#include "resolver/poll_timer_callback.h"
#include "resolver/resolver_parts.h"
#include "resolver/script_acquisition.h"
#include "resolver/script_state.h"
#include "resolver/sockets_names.h"

namespace signpost {

class ProxyResolver final
    : public Component<ProxyResolver, PluginComponent, ResolverDescription,
                       Hidden<NetworkChangeSink>, ResolverService, ResolverStop>,
      public AcquisitionOwner {
 public:
  // What GetInfo reports.
  static constexpr uint32_t kComponentKind = 1;
  static constexpr uint32_t kVersionMajor = 0;
  static constexpr uint32_t kVersionMinor = 1;
  static constexpr uint32_t kBuild = 0;
  static constexpr uint32_t kCapabilities = 0xC000129A;
  // The one property Describe puts in its bag; the download names its transfer client by
  // the same name.
  static constexpr char kDescribePropertyName[] = "Resolver";
  static constexpr char kDescribeValue[] = "AutoConfig";
  static_assert(sizeof(kDescribeValue) == 11, "ten characters and the terminator");

  static constexpr uint32_t kPollIntervalMs = 100;
  // The acquisition's hold-off after a discovery that found nothing, and its wait after a
  // failed download whose script serves on (script_acquisition.h).
  static constexpr int64_t kFailureHoldOffMs = ScriptAcquisition::kFailureHoldOffMs;
  static constexpr int64_t kRetryAfterFailureSeconds = ScriptAcquisition::kRetryAfterFailureSeconds;

  // A new resolver with one reference into *out (its PluginComponent interface): S_OK, or
  // E_OUTOFMEMORY with *out null.
  static HResult Create(ResolverParts parts, PluginComponent** out);

  // Count 0; the creator takes the first reference. Raises the module's live-object count.
  explicit ProxyResolver(ResolverParts parts);

  // Universal and PluginComponent give PluginComponent; then ResolverDescription,
  // ResolverService and ResolverStop. NetworkChangeSink is handed to the adapter list, never
  // answered (hidden in the list above).

  // PluginComponent.
  HResult GetInfo(uint32_t* kind, uint32_t* version_major, uint32_t* version_minor, uint32_t* build,
                  uint32_t* capabilities) override;
  // PluginComponent and ResolverService slot 3 alike: keeps the root, takes HostLog (if
  // offered), HostSettings and HostTimer from it (E_FAIL without either of the last two,
  // or without a root), and reads the failure tick saved at the last teardown.
  HResult Initialize(HostRoot* root) override;

  // ResolverDescription: a new bag holding kDescribeValue under kDescribePropertyName
  // (empty when the value cannot be made); E_OUTOFMEMORY when the bag cannot be made.
  HResult Describe(HostPropertyBag** bag) override;

  // NetworkChangeSink: a notice that leaves the network identity as it was changes nothing.
  // Otherwise writes the disk copy back for the network being left and forgets the script,
  // both URLs, the disk names and the expiry, so the next request sets up afresh. The
  // failure tick stays: it holds discovery back only on the network it was recorded on.
  HResult OnNetworkChange() override;

  // ResolverService (slots 4 to 9; contracts in host/resolver_interfaces.h). A null sink or
  // listener answers E_FAIL; requests before Initialize or after Shutdown fail setup (E_FAIL).
  HResult AddListener(ResolverListener* listener) override;
  HResult RemoveListener(ResolverListener* listener) override;
  HResult CancelRequest(ResultSink* sink) override;
  HResult Shutdown() override;
  // ResolverStop: any thread.
  HResult StopEvaluations() override;
  HResult ResolveProxy(ResultSink* sink, const char* url, const char* host) override;
  HResult ResolveProxyGated(ResultSink* sink, const char* url, const char* host) override;

  // Drains the queue when the state is settled; otherwise keeps one poll tick armed. Ends an
  // acquisition whose deadline has passed, so that its requests are answered "DIRECT".
  void PollStep() override;

  // State, for the resolver's parts and for tests.
  ScriptState state() const { return acquisition_.state(); }
  HostRoot* host_root() const { return root_.Get(); }
  HostLog* host_log() const { return log_.Get(); }
  const std::optional<std::string>& script() const { return acquisition_.script(); }
  const std::optional<std::string>& configured_script_url() const {
    return acquisition_.configured_script_url();
  }
  const std::optional<std::string>& current_script_url() const {
    return acquisition_.current_script_url();
  }
  bool direct_only() const { return acquisition_.direct_only(); }
  int64_t expiry() const { return acquisition_.expiry(); }
  int64_t failure_tick() const { return acquisition_.failure_tick(); }
  // Whether a refresh now would hold discovery back (a recent failure on this network).
  bool DiscoveryHeldBack() { return acquisition_.DiscoveryHeldBack(); }
  // The URL the script in hand came from; none without a script or when it is not known.
  const std::optional<std::string>& script_url() const { return acquisition_.script_url(); }
  // No acquisition of a known URL starts before this time (seconds since 1970).
  int64_t retry_after() const { return acquisition_.retry_after(); }
  uint32_t network_identity() const { return network_identity_; }
  bool setup_done() const { return setup_done_; }
  size_t pending_count() const { return pending_.size(); }
  size_t evaluation_count() const { return dispatcher_.evaluation_count(); }
  // Engine threads evaluating side by side; 0 when scripts run on the host's thread.
  size_t engine_thread_count() const { return dispatcher_.thread_count(); }
  // Blocks until every evaluation handed to the engine threads but at most `running` has
  // finished and been handed back (its timer armed), so that a test can fire the timer
  // without sleeping.
  void WaitForEngineThreadsForTesting(size_t running = 0) {
    dispatcher_.WaitForEngineThreadsForTesting(running);
  }

 private:
  ~ProxyResolver() override;

  HResult RequestEntry(ResultSink* sink, const char* url, const char* host, RequestKind kind);
  HResult Setup();
  void Queue(ResultSink* sink, const char* url, const char* host, RequestKind kind);
  void Drain();
  void KeepPollArmed();
  void DropPollCallback();

  // AcquisitionOwner.
  void PollSoon() override;
  void NotifyAcquisitionStarted() override;
  void NotifyLocationResult(HResult code) override;

  void Teardown();

  // First, so that it is released last, once everything else of the resolver is gone.
  std::shared_ptr<const void> life_token_;
  uint32_t network_identity_ = 0;
  ComPtr<HostRoot> root_;
  ComPtr<HostSettings> settings_;
  ComPtr<HostTimer> timer_;
  PendingQueue pending_;
  std::vector<ComPtr<ResolverListener>> listeners_;
  bool setup_done_ = false;
  ComPtr<PollTimerCallback> poll_;
  ComPtr<HostLog> log_;
  uint64_t last_batch_ = AnswerOrder::kNoBatch;

  std::unique_ptr<NetworkIdentitySource> network_;
  // The script and everything that keeps it current, with the disk copy store, the
  // downloader and the discovery agent.
  ScriptAcquisition acquisition_;
  // Evaluations and answers, over the acquisition's script.
  EvaluationDispatcher dispatcher_;
};

}  // namespace signpost
