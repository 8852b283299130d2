#pragma once
// ScriptAcquisition: the resolver's PAC script and everything that keeps it current. It
// decides, for a request that is not simply queued, whether the script in hand still
// serves, and otherwise acquires one from the sources of script_sources.h: the disk copy,
// the configured or last URL, or discovery followed by a download of the URL it finds.
//
// The acquisition is a state machine. ScriptState (script_state.h) is what the resolver
// sees: Acquiring while a download or discovery runs, Settled once it has ended. Inside,
// Step says what runs: DoLoop takes one step after the other until one waits for the host;
// the agent's report (LocationFound) and the download's end (ScriptArrived) are the
// completions that move it on, and Cancel ends whatever the step says runs.
//
// Also here: the expiry rule, the 12-hour hold-off after a discovery that found nothing
// (the failure record, kept in the settings across runs), the one-minute wait after a
// failed download whose script serves on, and the acquisition deadline.
//
// It owns the disk copy store, the downloader and the discovery agent, and is what the
// download (DownloadOwner) and the agent (DiscoveryOwner) report to.
//
// Threads: the host's only, one call at a time, like the resolver.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/com_ptr.h"
#include "host/host_services.h"
#include "host/resolver_interfaces.h"
#include "host/unknown.h"
#include "resolver/acquisition_owner.h"
#include "resolver/disk_copy_store.h"
#include "resolver/download_owner.h"
#include "resolver/location_discovery.h"
#include "resolver/resolver_parts.h"
#include "resolver/script_downloader.h"
#include "resolver/script_sources.h"
#include "resolver/script_state.h"

namespace signpost {

class ScriptAcquisition final : public DiscoveryOwner, public DownloadOwner {
 public:
  // After discovery found no URL on a network, refreshes there that would discover answer
  // "DIRECT" for this long (12 hours). A configured URL is downloaded all the same.
  static constexpr int64_t kFailureHoldOffMs = 43'200'000;
  // After a refresh of a URL failed and the resolver kept answering from the script it had,
  // no new download of that URL starts for this long (seconds).
  static constexpr int64_t kRetryAfterFailureSeconds = 60;

  // Takes the disk copy store, the downloader, the discovery factory, the clock and the boot
  // id from `parts`. `owner` and `resolver` are back links to the resolver that owns this
  // object: its listeners and poll tick, and the identities the download's sinks answer.
  ScriptAcquisition(AcquisitionOwner* owner, Unknown* resolver, ResolverParts* parts);
  ~ScriptAcquisition();
  ScriptAcquisition(const ScriptAcquisition&) = delete;
  ScriptAcquisition& operator=(const ScriptAcquisition&) = delete;

  // Initialize: the host's services (held by the resolver until Detach), the failure record
  // saved at the last teardown, and the RefreshOnStart setting.
  void Attach(HostRoot* root, HostSettings* settings, HostTimer* timer, HostLog* log);
  // Teardown's first half: the disk copy and the failure record written back, the network
  // forgotten.
  void WriteBackAndForget();
  // Teardown's end: the services are let go.
  void Detach();

  // The MaxScriptBytes setting, for the disk copy and the download alike.
  void SetScriptSizeLimit(size_t bytes);
  bool has_disk_copy_store() const { return disk_ != nullptr; }

  // Setup on the network `identity`: its disk names and stored expiry. E_FAIL when the disk
  // names cannot be prepared.
  HResult EnterNetwork(uint32_t identity);
  // The network changed: the disk copy is written back for the network being left, and the
  // script, both URLs, the disk names and the expiry are forgotten. The failure record
  // stays: it holds discovery back only on the network it was recorded on.
  void LeaveNetwork();

  // Keeps the script if it is still good, loads the disk copy, or starts acquisition.
  // S_OK: answer now (with the script, or "DIRECT"); E_RESOLVE_PENDING: queue the request.
  HResult DecideScript();

  // The completions. DiscoveryOwner: the end of discovery, or a known URL to download: with
  // a URL the download starts (and listeners hear OnLocationResult(S_OK) once the request
  // is built); without one the state settles, the failure tick is set and listeners hear
  // E_FAIL. Either way a discovery agent, if held, is stopped and released.
  void LocationFound(const char* url) override;
  // DownloadOwner: the download's end, the body (text) or a failed connection (null). The
  // state settles and the download is released.
  void ScriptArrived(const char* text, int64_t expiry) override;

  // DiscoveryOwner: the root the agent takes its services from (null before Attach and
  // after Detach).
  HostRoot* DiscoveryHostRoot() override { return root_; }
  // DownloadOwner: the resolver's identities; the download-start log line; the clock.
  HResult QueryResolver(const Guid& iid, void** out) override;
  void DownloadStarting() override;
  int64_t DownloadClock() override { return Now(); }

  // Ends an acquisition whose deadline has passed: a download counts as failed, a discovery
  // ends without a script.
  void EndIfOverdue();
  // Ends what the step says runs (the download or the agent), without a result.
  void Cancel();
  // Teardown: the agent and the download are let go whatever the step, since teardown may
  // come from inside one (a listener or a sink that shuts the resolver down).
  void EndForTeardown();

  ScriptState state() const { return state_; }
  const std::optional<std::string>& script() const { return script_; }
  // The script as the engine threads share it; made again after the script changes.
  const std::shared_ptr<const std::string>& SharedScript();
  bool direct_only() const { return direct_only_; }
  // Where an answer from the script in hand comes from (an AnswerOrigin), with the URL;
  // without a script, why there is none.
  int32_t answer_origin() const { return script_ ? script_origin_ : no_script_reason_; }
  const std::optional<std::string>& answer_origin_url() const {
    return script_ ? script_url_ : no_script_url_;
  }
  const std::optional<std::string>& configured_script_url() const { return configured_url_; }
  const std::optional<std::string>& current_script_url() const { return current_url_; }
  const std::optional<std::string>& script_url() const { return script_url_; }
  int64_t expiry() const { return expiry_; }
  int64_t failure_tick() const { return failure_tick_; }
  int64_t retry_after() const { return retry_after_; }
  // Whether a refresh now would hold discovery back (a recent failure on this network).
  bool DiscoveryHeldBack();

 private:
  // What runs. DoLoop runs the steps that act; it stops at one that waits.
  enum class Step {
    // Nothing runs.
    kIdle,
    // Discovery is to start; then its report is awaited.
    kStartDiscovery,
    kAwaitLocation,
    // location_ is to be downloaded; then the download's end is awaited.
    kStartDownload,
    kAwaitScript,
    // The agent found no URL.
    kNoLocation,
    // The download ended (arrived_).
    kScriptArrived,
  };
  // What a source answers in DecideScript's walk.
  enum class SourceAnswer { kNext, kAnswerNow, kPending };
  struct Walk;

  void DoLoop();
  void DoStartDiscovery();
  void DoStartDownload();
  void DoNoLocation();
  void DoScriptArrived();

  HResult WalkSources(const ScriptSource* sources, size_t count, Walk* walk);
  SourceAnswer TrySource(ScriptSource source, Walk* walk);
  SourceAnswer TryUrl(const std::optional<std::string>& url, Walk* walk);
  SourceAnswer TryDiscovery(Walk* walk);
  void StartAcquiring(Walk* walk);
  void Abandon();

  void RefreshConfiguredUrl();
  void ReadFailureRecord();
  void WriteFailureRecord();
  void WriteBack();
  void ForgetNetwork();
  void NoteNoScript(int32_t reason, std::optional<std::string> url);
  void DownloadFailed();
  bool KeepScriptAfterFailure(const std::string& url);
  bool RetryWaits(const std::optional<std::string>& url, int64_t now) const;
  bool UseDiskCopy(const std::optional<std::string>& wanted);
  void TakeScript(std::string text, std::string url, int32_t origin);
  void DropScript();
  void StopDiscovery();
  int64_t Now() const { return clock_ ? clock_() : 0; }
  int64_t UptimeTick() const;
  bool Overdue() const;

  AcquisitionOwner* owner_;
  Unknown* resolver_;
  std::unique_ptr<DiskCopyStore> disk_;
  std::unique_ptr<ScriptDownloader> downloader_;
  DiscoveryFactory discovery_factory_;
  // Seconds since 1970 (UTC).
  std::function<int64_t()> clock_;
  // This boot's identity; the failure record of another boot holds nothing back.
  std::function<std::string()> boot_id_source_;
  HostRoot* root_ = nullptr;
  HostSettings* settings_ = nullptr;
  HostTimer* timer_ = nullptr;
  HostLog* log_ = nullptr;

  ScriptState state_ = ScriptState::Unsettled;
  Step step_ = Step::kIdle;
  uint32_t network_identity_ = 0;

  std::optional<std::string> script_;
  std::optional<std::string> script_url_;
  std::shared_ptr<const std::string> shared_script_;
  bool direct_only_ = true;
  // Where script_ came from (an AnswerOrigin); and why there is none when there is none.
  int32_t script_origin_ = kAnswerFromDownload;
  int32_t no_script_reason_ = kNoScriptUnknown;
  std::optional<std::string> no_script_url_;
  // The script came from a download of this run and is not on disk yet.
  bool script_unsaved_ = false;
  int64_t expiry_ = 0;

  std::optional<std::string> configured_url_;
  std::optional<std::string> current_url_;
  // The URL to download (kStartDownload); the download's end (kScriptArrived).
  std::string location_;
  std::optional<std::string> arrived_text_;
  int64_t arrived_expiry_ = 0;

  // After a failed download: the URL, and the time before which it is not tried again.
  int64_t retry_after_ = 0;
  std::optional<std::string> retry_url_;

  int64_t failure_tick_ = 0;
  // Where and in which boot the failure tick was recorded; no network for a tick stored
  // without one. The record is written back at teardown only when this run changed it.
  std::optional<uint32_t> failure_network_;
  std::string boot_id_;
  bool failure_changed_ = false;
  int64_t held_back_logged_ = 0;
  // The RefreshOnStart setting, until the first setup has taken it.
  bool refresh_on_start_ = false;

  ComPtr<LocationDiscovery> discovery_;
  // Uptime tick when the running acquisition began, and how long it may take.
  int64_t acquisition_started_tick_ = 0;
  int64_t acquisition_deadline_ms_ = 0;
};

}  // namespace signpost
