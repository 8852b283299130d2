// The acquisition's state machine: DecideScript's walk along the sources, the steps of
// discovery and download, their completions, and the rules around them (expiry, the
// failure record, the retry wait, the deadline).

#include "resolver/script_acquisition.h"

#include <strings.h>

#include <algorithm>
#include <cassert>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "resolver/keyword_scan.h"
#include "resolver/network_identity_text.h"
#include "resolver/resolver_log.h"
#include "resolver/resolver_settings.h"
#include "resolver/script_lifetime.h"
#include "resolver/script_url.h"

namespace signpost {

// One DecideScript: whether the expiry has passed, and the ConfiguredScriptUrl setting as
// this walk read it (read once, when a source first asks).
struct ScriptAcquisition::Walk {
  bool refresh = false;
  bool configured_read = false;
  std::optional<std::string> configured;
};

ScriptAcquisition::ScriptAcquisition(AcquisitionOwner* owner, Unknown* resolver,
                                     ResolverParts* parts)
    : owner_(owner),
      resolver_(resolver),
      disk_(parts->disk_copy ? parts->disk_copy() : nullptr),
      downloader_(parts->downloader ? parts->downloader(this) : nullptr),
      discovery_factory_(std::move(parts->discovery)),
      clock_(std::move(parts->clock)),
      boot_id_source_(std::move(parts->boot_id)) {
  assert(owner_ && resolver_);
}

// The agent and the download are gone by now (EndForTeardown); the downloader goes before
// the store, as it was made after it.
ScriptAcquisition::~ScriptAcquisition() { assert(!discovery_); }

void ScriptAcquisition::SetScriptSizeLimit(size_t bytes) {
  if (disk_) disk_->SetScriptSizeLimit(bytes);
  if (downloader_) downloader_->SetScriptSizeLimit(bytes);
}

HResult ScriptAcquisition::QueryResolver(const Guid& iid, void** out) {
  return resolver_->QueryInterface(iid, out);
}

void ScriptAcquisition::DownloadStarting() { WriteLogLine(log_, kLogDownloadStart); }

void ScriptAcquisition::Attach(HostRoot* root, HostSettings* settings, HostTimer* timer,
                               HostLog* log) {
  root_ = root;
  settings_ = settings;
  timer_ = timer;
  log_ = log;
  ReadFailureRecord();
  if (auto refresh = ReadSettingText(settings_, kRefreshOnStartSetting)) {
    refresh_on_start_ = *refresh == "1";
  }
}

void ScriptAcquisition::WriteBackAndForget() {
  WriteBack();
  WriteFailureRecord();
  ForgetNetwork();
}

void ScriptAcquisition::Detach() {
  root_ = nullptr;
  settings_ = nullptr;
  timer_ = nullptr;
  log_ = nullptr;
}

HResult ScriptAcquisition::EnterNetwork(uint32_t identity) {
  network_identity_ = identity;
  if (!disk_ || disk_->PrepareDiskNames(settings_, identity, &expiry_) != S_OK) {
    return E_FAIL;
  }
  // No script lives longer than the longest lifetime: a stored expiry further ahead (an
  // older version's, or a hand edit) is cut to it.
  expiry_ = std::min(expiry_, Now() + kLongestScriptLifetimeSeconds);
  if (refresh_on_start_) {
    // Fetched anew: the copy's expiry counts as passed, and a failed discovery is not waited out.
    expiry_ = 0;
    failure_tick_ = 0;
    refresh_on_start_ = false;
  }
  return S_OK;
}

void ScriptAcquisition::LeaveNetwork() {
  WriteBack();
  ForgetNetwork();
  // The expiry of the network being left says nothing about the new one: its own stored
  // expiry comes back with its disk names, and without a copy of its own the next request
  // refreshes (the configured URL, else discovery there) instead of fetching the old
  // network's last URL.
  expiry_ = 0;
}

// ---- DecideScript: the walk along the sources ----

HResult ScriptAcquisition::DecideScript() {
  Walk walk;
  walk.refresh = expiry_ < Now();
  if (walk.refresh) {
    // The configured URL is read anew for every refresh.
    RefreshConfiguredUrl();
    walk.configured = configured_url_;
    walk.configured_read = true;
  }
  if (walk.refresh)
    return WalkSources(kRefreshScriptSources, std::size(kRefreshScriptSources), &walk);
  return WalkSources(kFreshScriptSources, std::size(kFreshScriptSources), &walk);
}

HResult ScriptAcquisition::WalkSources(const ScriptSource* sources, size_t count, Walk* walk) {
  for (size_t i = 0; i < count; ++i) {
    switch (TrySource(sources[i], walk)) {
      case SourceAnswer::kNext:
        continue;
      case SourceAnswer::kAnswerNow:
        return S_OK;
      case SourceAnswer::kPending:
        return E_RESOLVE_PENDING;
    }
  }
  return S_OK;  // no source served: "DIRECT", the state as it was
}

ScriptAcquisition::SourceAnswer ScriptAcquisition::TrySource(ScriptSource source, Walk* walk) {
  if (!walk->configured_read &&
      (source == ScriptSource::kDiskCopy || source == ScriptSource::kConfiguredUrl)) {
    walk->configured = ReadScriptUrlSetting(settings_, kConfiguredScriptUrlSetting);
    walk->configured_read = true;
  }
  switch (source) {
    case ScriptSource::kScriptInHand:
      return script_ ? SourceAnswer::kAnswerNow : SourceAnswer::kNext;
    case ScriptSource::kDiskCopy:
      // A copy serves only the URL it came from: while a configured URL names another
      // script, that one is downloaded instead, so a new configured URL takes effect at once.
      return UseDiskCopy(walk->configured ? walk->configured : current_url_)
                 ? SourceAnswer::kAnswerNow
                 : SourceAnswer::kNext;
    case ScriptSource::kConfiguredUrl:
      if (!walk->configured) return SourceAnswer::kNext;
      if (!walk->refresh) current_url_ = walk->configured;
      return TryUrl(walk->configured, walk);
    case ScriptSource::kCurrentUrl:
      if (!current_url_) return SourceAnswer::kNext;
      return TryUrl(current_url_, walk);
    case ScriptSource::kLastUrl: {
      std::optional<std::string> last = ReadScriptUrlSetting(settings_, kLastScriptUrlSetting);
      if (!last) return SourceAnswer::kNext;
      current_url_ = std::move(last);
      return TryUrl(current_url_, walk);
    }
    case ScriptSource::kDiscovery:
      return TryDiscovery(walk);
  }
  return SourceAnswer::kNext;
}

// A URL to download, unless its download failed less than a minute ago (a refresh then
// settles on the script it keeps).
ScriptAcquisition::SourceAnswer ScriptAcquisition::TryUrl(const std::optional<std::string>& url,
                                                          Walk* walk) {
  assert(url);
  if (RetryWaits(url, Now())) {
    if (walk->refresh) state_ = ScriptState::Settled;
    return SourceAnswer::kAnswerNow;
  }
  StartAcquiring(walk);
  location_ = *url;
  step_ = Step::kStartDownload;
  DoLoop();
  return SourceAnswer::kPending;
}

// Discovery, unless a download failed less than a minute ago or discovery found nothing
// on this network less than 12 hours ago: then "DIRECT" for now.
ScriptAcquisition::SourceAnswer ScriptAcquisition::TryDiscovery(Walk* walk) {
  if (RetryWaits(std::nullopt, Now())) {
    state_ = ScriptState::Settled;
    return SourceAnswer::kAnswerNow;
  }
  if (DiscoveryHeldBack()) {
    DropScript();
    NoteNoScript(kNoScriptHeldOff, std::nullopt);
    if (held_back_logged_ != failure_tick_) {
      held_back_logged_ = failure_tick_;
      const long long age = (UptimeTick() - failure_tick_) / 1000;
      WriteLogLine(log_, kLogDiscoveryHeldBack, age, kFailureHoldOffMs / 1000 - age);
    }
    state_ = ScriptState::Settled;
    return SourceAnswer::kAnswerNow;
  }
  StartAcquiring(walk);
  step_ = Step::kStartDiscovery;
  DoLoop();
  owner_->PollStep();
  return SourceAnswer::kPending;
}

void ScriptAcquisition::StartAcquiring(Walk* walk) {
  state_ = ScriptState::Acquiring;
  acquisition_started_tick_ = UptimeTick();
  int64_t seconds = ReadSettingInt64(settings_, kAcquisitionDeadlineSetting, 0);
  if (seconds <= 0) seconds = kDefaultAcquisitionDeadlineSeconds;
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000;
  acquisition_deadline_ms_ = (seconds > kMaxSeconds ? kMaxSeconds : seconds) * 1000;
  if (walk->refresh) owner_->NotifyAcquisitionStarted();
}

// ---- The state machine ----

// Runs steps until one waits. A completion that arrives during a step (a download or an
// agent that ends at once) runs its own steps from there; the step it interrupted then
// finds step_ moved on and does not set it back.
void ScriptAcquisition::DoLoop() {
  for (;;) {
    switch (step_) {
      case Step::kIdle:
      case Step::kAwaitLocation:
      case Step::kAwaitScript:
        return;
      case Step::kStartDiscovery:
        DoStartDiscovery();
        break;
      case Step::kStartDownload:
        DoStartDownload();
        break;
      case Step::kNoLocation:
        DoNoLocation();
        break;
      case Step::kScriptArrived:
        DoScriptArrived();
        break;
    }
  }
}

void ScriptAcquisition::DoStartDiscovery() {
  assert(state_ == ScriptState::Acquiring);
  step_ = Step::kAwaitLocation;
  if (!discovery_ && discovery_factory_) discovery_ = discovery_factory_(this);
  if (!discovery_) return;  // nothing can discover; the acquisition deadline ends the wait
  std::optional<std::string> method = ReadSettingText(settings_, kDiscoveryMethodSetting);
  const bool wpad = method && strcasecmp(method->c_str(), kDiscoveryMethodWpad) == 0;
  ComPtr<LocationDiscovery> agent = discovery_;  // a report during Start releases discovery_
  (void)agent->Start(wpad ? DiscoveryMethod::Wpad : DiscoveryMethod::System);
}

void ScriptAcquisition::DoStartDownload() {
  assert(state_ == ScriptState::Acquiring && "a download starts only while acquiring");
  // Only discovery speaks for discovery: a configured URL leaves its back-off alone.
  const bool discovered = discovery_ != nullptr;
  step_ = Step::kAwaitScript;
  const std::string location = location_;
  WriteLogLine(log_, kLogLocationFound, location.c_str());
  if (!SameScriptUrl(current_url_, location)) current_url_ = location;
  const HResult started =
      downloader_ ? downloader_->StartDownload(root_, location.c_str()) : E_FAIL;
  // A refused request leaves the state Acquiring with nothing running; the acquisition
  // deadline ends it.
  if (started == S_OK) {
    if (discovered && failure_tick_ != 0) {
      failure_tick_ = 0;
      failure_changed_ = true;
    }
    owner_->NotifyLocationResult(S_OK);
  }
  StopDiscovery();
  if (state_ == ScriptState::Settled) owner_->PollSoon();
}

void ScriptAcquisition::DoNoLocation() {
  assert(state_ == ScriptState::Acquiring && "only a running discovery reports");
  step_ = Step::kIdle;
  WriteLogLine(log_, kLogNoLocation);
  DropScript();
  NoteNoScript(kNoScriptNoLocation, std::nullopt);
  state_ = ScriptState::Settled;
  failure_tick_ = std::max<int64_t>(1, UptimeTick());
  failure_network_ = network_identity_;
  failure_changed_ = true;
  owner_->NotifyLocationResult(E_FAIL);
  StopDiscovery();
  if (state_ == ScriptState::Settled) owner_->PollSoon();
}

void ScriptAcquisition::DoScriptArrived() {
  step_ = Step::kIdle;
  std::optional<std::string> text = std::move(arrived_text_);
  arrived_text_.reset();
  if (text) {
    WriteLogLine(log_, kLogScriptReceived);
    TakeScript(std::move(*text), current_url_.value_or(""), kAnswerFromDownload);
    script_unsaved_ = true;
    expiry_ = arrived_expiry_;
    retry_after_ = 0;
  } else {
    WriteLogLine(log_, kLogDownloadFailed);
    DownloadFailed();
    if (!script_) NoteNoScript(kNoScriptDownloadFailed, current_url_);
  }
  state_ = ScriptState::Settled;
  if (downloader_) downloader_->ReleaseDownload();
  owner_->PollSoon();
}

void ScriptAcquisition::LocationFound(const char* url) {
  if (url) {
    location_ = url;  // the agent frees its text when it is stopped
    step_ = Step::kStartDownload;
  } else {
    step_ = Step::kNoLocation;
  }
  DoLoop();
}

void ScriptAcquisition::ScriptArrived(const char* text, int64_t expiry) {
  arrived_text_ = text ? std::optional<std::string>(text) : std::nullopt;
  arrived_expiry_ = expiry;
  step_ = Step::kScriptArrived;
  DoLoop();
}

void ScriptAcquisition::Cancel() {
  switch (step_) {
    case Step::kAwaitLocation:
      StopDiscovery();
      break;
    case Step::kAwaitScript:
      if (downloader_) downloader_->ReleaseDownload();
      break;
    case Step::kIdle:
    case Step::kStartDiscovery:
    case Step::kStartDownload:
    case Step::kNoLocation:
    case Step::kScriptArrived:
      break;
  }
  step_ = Step::kIdle;
}

void ScriptAcquisition::EndForTeardown() {
  step_ = Step::kIdle;
  StopDiscovery();
  if (downloader_) downloader_->ReleaseDownload();
}

void ScriptAcquisition::EndIfOverdue() {
  if (state_ == ScriptState::Acquiring && Overdue()) Abandon();
}

// A download that never ends or a discovery that never reports would otherwise hold the
// queued requests for good. A download counts as failed (its URL's script keeps serving); a
// discovery ends without a script. The next request starts acquisition again under the
// usual rules.
void ScriptAcquisition::Abandon() {
  const bool discovering = step_ == Step::kAwaitLocation;
  Cancel();
  if (discovering) {
    DropScript();
  } else {
    DownloadFailed();
  }
  if (!script_) NoteNoScript(kNoScriptTimedOut, discovering ? std::nullopt : current_url_);
  state_ = ScriptState::Settled;
}

bool ScriptAcquisition::Overdue() const {
  if (!timer_) return false;
  return UptimeTick() - acquisition_started_tick_ >= acquisition_deadline_ms_;
}

void ScriptAcquisition::StopDiscovery() {
  if (!discovery_) return;
  ComPtr<LocationDiscovery> agent = std::move(discovery_);
  (void)agent->Stop();
}

// ---- The script in hand ----

// The disk copy, when it records the URL it came from and that URL is the one wanted (any,
// when none is). A copy that records no URL is not served: nothing says which script it is.
bool ScriptAcquisition::UseDiskCopy(const std::optional<std::string>& wanted) {
  std::string text;
  std::string url;
  if (!disk_ || !disk_->ReadDiskCopy(&text, &url) || url.empty()) return false;
  if (wanted && !SameScriptUrl(*wanted, url)) return false;
  TakeScript(std::move(text), url, kAnswerFromDiskCopy);
  current_url_ = std::move(url);
  state_ = ScriptState::Settled;
  return true;
}

void ScriptAcquisition::TakeScript(std::string text, std::string url, int32_t origin) {
  script_origin_ = origin;
  script_ = std::move(text);
  script_url_ = std::move(url);
  shared_script_.reset();
  direct_only_ = ScanKeywords(script_->c_str());
}

void ScriptAcquisition::DropScript() {
  script_.reset();
  script_url_.reset();
  shared_script_.reset();
  script_unsaved_ = false;
}

const std::shared_ptr<const std::string>& ScriptAcquisition::SharedScript() {
  if (!shared_script_ && script_) shared_script_ = std::make_shared<const std::string>(*script_);
  return shared_script_;
}

void ScriptAcquisition::NoteNoScript(int32_t reason, std::optional<std::string> url) {
  no_script_reason_ = reason;
  no_script_url_ = std::move(url);
}

// A download that failed leaves the resolver with the script of that URL it had, or its disk
// copy, and then is not tried again for a minute. Without either the requests are answered
// "DIRECT" and the next one tries again: it may find the server back.
void ScriptAcquisition::DownloadFailed() {
  const std::string url = current_url_.value_or("");
  if (KeepScriptAfterFailure(url)) {
    retry_url_ = url;
    retry_after_ = Now() + kRetryAfterFailureSeconds;
    const long long wait = kRetryAfterFailureSeconds;
    WriteLogLine(log_, kLogRefreshFailedKeeping, url.c_str(), wait);
    return;
  }
  DropScript();
  retry_after_ = 0;
}

bool ScriptAcquisition::KeepScriptAfterFailure(const std::string& url) {
  if (url.empty()) return false;
  if (script_ && SameScriptUrl(script_url_, url)) return true;
  std::string text;
  std::string copy_url;
  if (!disk_ || !disk_->ReadDiskCopy(&text, &copy_url) || !SameScriptUrl(copy_url, url)) {
    return false;
  }
  TakeScript(std::move(text), std::move(copy_url), kAnswerFromDiskCopy);
  return true;
}

// A download of `url` (or, with none, a discovery) failed less than a minute ago.
bool ScriptAcquisition::RetryWaits(const std::optional<std::string>& url, int64_t now) const {
  if (now >= retry_after_) return false;
  return !url || SameScriptUrl(retry_url_, *url);
}

void ScriptAcquisition::RefreshConfiguredUrl() {
  std::optional<std::string> value = ReadScriptUrlSetting(settings_, kConfiguredScriptUrlSetting);
  if (!value) {
    configured_url_.reset();
    return;
  }
  if (!SameScriptUrl(configured_url_, *value)) configured_url_ = std::move(value);
}

// Only a script downloaded in this run goes to disk: a copy read from there, or kept after
// a failed refresh, is on disk already, and writing it again could put it back over a newer
// copy that another process wrote meanwhile. A file: URL's script is never kept on disk: the
// file itself is read again at the next acquisition.
void ScriptAcquisition::WriteBack() {
  if (!disk_ || !script_ || !script_unsaved_ || !script_url_ || script_url_->empty() ||
      IsFileScriptUrl(*script_url_)) {
    return;
  }
  disk_->WriteBack(root_, settings_,
                   {script_->c_str(), expiry_, script_url_->c_str(), script_url_->c_str()});
  script_unsaved_ = false;
}

void ScriptAcquisition::ForgetNetwork() {
  configured_url_.reset();
  current_url_.reset();
  if (disk_) disk_->ForgetDiskNames();
  DropScript();
  retry_after_ = 0;
  retry_url_.reset();
  NoteNoScript(kNoScriptUnknown, std::nullopt);
}

// ---- The failure record ----

bool ScriptAcquisition::DiscoveryHeldBack() {
  if (failure_tick_ <= 0) return false;
  if (failure_network_ && *failure_network_ != network_identity_) return false;
  return UptimeTick() - failure_tick_ < kFailureHoldOffMs;
}

// The failure record: the tick, and the network and boot it was recorded in. A tick that
// is not above 0 or lies beyond the uptime now was not taken on this clock in this boot,
// and one from another boot says nothing about this one: either holds nothing back.
void ScriptAcquisition::ReadFailureRecord() {
  boot_id_ = boot_id_source_ ? boot_id_source_() : "";
  failure_tick_ = ReadSettingInt64(settings_, kFailureTickSetting, 0);
  failure_network_.reset();
  if (failure_tick_ <= 0 || failure_tick_ > timer_->UptimeTick()) failure_tick_ = 0;
  const std::optional<std::string> boot = ReadSettingText(settings_, kFailureBootSetting);
  if (boot && !boot_id_.empty() && *boot != boot_id_) failure_tick_ = 0;
  if (const auto network = ReadSettingText(settings_, kFailureNetworkSetting)) {
    const std::optional<uint32_t> identity = ParseNetworkIdentityText(*network);
    if (identity) {
      failure_network_ = identity;
    } else {
      failure_tick_ = 0;  // a network that cannot be read is not this one
    }
  }
}

void ScriptAcquisition::WriteFailureRecord() {
  if (!settings_ || !failure_changed_) return;
  // The three keys describe one failure: another process writes its own before or after.
  ScopedSettingsLock lock(settings_);
  const std::string tick = std::to_string(failure_tick_);
  (void)WriteSettingText(root_, settings_, kFailureTickSetting, tick.c_str());
  if (failure_tick_ == 0) return;
  const std::string network = NetworkIdentityText(failure_network_.value_or(network_identity_));
  (void)WriteSettingText(root_, settings_, kFailureNetworkSetting, network.c_str());
  (void)WriteSettingText(root_, settings_, kFailureBootSetting, boot_id_.c_str());
  failure_changed_ = false;
}

int64_t ScriptAcquisition::UptimeTick() const { return timer_ ? timer_->UptimeTick() : 0; }

}  // namespace signpost
