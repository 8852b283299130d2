// Script acquisition and refresh: when the script in hand is still good, when the disk copy
// or a known URL serves, when discovery runs, and what the end of each brings.

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "resolver/keyword_scan.h"
#include "resolver/proxy_resolver.h"
#include "resolver/resolver_log.h"
#include "resolver/resolver_settings.h"
#include "resolver/script_url.h"

namespace signpost {

HResult ProxyResolver::DecideScript() {
  if (expiry_ < Now()) return Refresh();
  return UseKnownScript();
}

// The expiry has passed: a new script is needed. The configured URL is always fetched;
// discovery is held back after a recent failure on this network. The script in hand keeps
// serving if the refresh fails, so it stays until the refresh brings another.
HResult ProxyResolver::Refresh() {
  RefreshConfiguredUrl();
  if (RetryWaits(configured_url_, Now())) {
    state_ = ScriptState::Settled;
    return S_OK;
  }
  if (!configured_url_ && DiscoveryHeldBack()) {
    DropScript();
    NoteNoScript(kNoScriptHeldOff, std::nullopt);
    if (held_back_logged_ != failure_tick_) {
      held_back_logged_ = failure_tick_;
      const long long age = (UptimeTick() - failure_tick_) / 1000;
      WriteLogLine(log_.Get(), kLogDiscoveryHeldBack, age, kFailureHoldOffMs / 1000 - age);
    }
    state_ = ScriptState::Settled;
    return S_OK;
  }
  EnterAcquiring();
  NotifyAcquisitionStarted();
  if (configured_url_) {
    const std::string url = *configured_url_;
    LocationFound(url.c_str());
    return E_RESOLVE_PENDING;
  }
  StartDiscovery();
  PollStep();
  return E_RESOLVE_PENDING;
}

// The expiry has not passed: the script in hand, else the disk copy, else the last URL.
// A copy serves only the URL it came from: while a configured URL names another script,
// that one is downloaded instead, so a new configured URL takes effect at once.
HResult ProxyResolver::UseKnownScript() {
  if (script_) return S_OK;
  std::optional<std::string> configured =
      ReadScriptUrlSetting(settings_.Get(), kConfiguredScriptUrlSetting);
  if (UseDiskCopy(configured ? configured : current_url_)) return S_OK;
  if (configured) current_url_ = std::move(configured);
  if (!current_url_) current_url_ = ReadScriptUrlSetting(settings_.Get(), kLastScriptUrlSetting);
  if (!current_url_ || RetryWaits(current_url_, Now())) return S_OK;
  EnterAcquiring();
  const std::string url = *current_url_;
  LocationFound(url.c_str());
  return E_RESOLVE_PENDING;
}

// The disk copy, when it records the URL it came from and that URL is the one wanted (any,
// when none is). A copy that records no URL is not served: nothing says which script it is.
bool ProxyResolver::UseDiskCopy(const std::optional<std::string>& wanted) {
  std::string text;
  std::string url;
  if (!disk_ || !disk_->ReadDiskCopy(&text, &url) || url.empty()) return false;
  if (wanted && !SameScriptUrl(*wanted, url)) return false;
  TakeScript(std::move(text), url, kAnswerFromDiskCopy);
  current_url_ = std::move(url);
  state_ = ScriptState::Settled;
  return true;
}

void ProxyResolver::TakeScript(std::string text, std::string url, int32_t origin) {
  script_origin_ = origin;
  script_ = std::move(text);
  script_url_ = std::move(url);
  shared_script_.reset();
  direct_only_ = ScanKeywords(script_->c_str());
}

void ProxyResolver::DropScript() {
  script_.reset();
  script_url_.reset();
  shared_script_.reset();
  script_unsaved_ = false;
}

bool ProxyResolver::DiscoveryHeldBack() {
  if (failure_tick_ <= 0) return false;
  if (failure_network_ && *failure_network_ != network_identity_) return false;
  return UptimeTick() - failure_tick_ < kFailureHoldOffMs;
}

// A download of `url` (or, with none, a discovery) failed less than a minute ago.
bool ProxyResolver::RetryWaits(const std::optional<std::string>& url, int64_t now) const {
  if (now >= retry_after_) return false;
  return !url || SameScriptUrl(retry_url_, *url);
}

void ProxyResolver::LocationFound(const char* url) {
  const bool discovered = discovery_ != nullptr;
  if (url) {
    const std::string location = url;  // the agent frees its text when it is stopped below
    WriteLogLine(log_.Get(), kLogLocationFound, location.c_str());
    if (!SameScriptUrl(current_url_, location)) current_url_ = location;
    const HResult started =
        downloader_ ? downloader_->StartDownload(root_.Get(), location.c_str()) : E_FAIL;
    // A refused request leaves the state Acquiring with nothing running; the acquisition
    // deadline ends it.
    if (started == S_OK) {
      // Only discovery speaks for discovery: a configured URL leaves its back-off alone.
      if (discovered && failure_tick_ != 0) {
        failure_tick_ = 0;
        failure_changed_ = true;
      }
      NotifyLocationResult(S_OK);
    }
  } else {
    WriteLogLine(log_.Get(), kLogNoLocation);
    DropScript();
    NoteNoScript(kNoScriptNoLocation, std::nullopt);
    state_ = ScriptState::Settled;
    failure_tick_ = std::max<int64_t>(1, UptimeTick());
    failure_network_ = network_identity_;
    failure_changed_ = true;
    NotifyLocationResult(E_FAIL);
  }
  StopDiscovery();
  if (state_ == ScriptState::Settled) PollSoon();
}

void ProxyResolver::ScriptArrived(const char* text, int64_t expiry) {
  if (text) {
    WriteLogLine(log_.Get(), kLogScriptReceived);
    TakeScript(std::string(text), current_url_.value_or(""), kAnswerFromDownload);
    script_unsaved_ = true;
    expiry_ = expiry;
    retry_after_ = 0;
  } else {
    WriteLogLine(log_.Get(), kLogDownloadFailed);
    DownloadFailed();
    if (!script_) NoteNoScript(kNoScriptDownloadFailed, current_url_);
  }
  state_ = ScriptState::Settled;
  if (downloader_) downloader_->ReleaseDownload();
  PollSoon();
}

// A download that failed leaves the resolver with the script of that URL it had, or its disk
// copy, and then is not tried again for a minute. Without either the requests are answered
// "DIRECT" and the next one tries again: it may find the server back.
void ProxyResolver::DownloadFailed() {
  const std::string url = current_url_.value_or("");
  if (KeepScriptAfterFailure(url)) {
    retry_url_ = url;
    retry_after_ = Now() + kRetryAfterFailureSeconds;
    const long long wait = kRetryAfterFailureSeconds;
    WriteLogLine(log_.Get(), kLogRefreshFailedKeeping, url.c_str(), wait);
    return;
  }
  DropScript();
  retry_after_ = 0;
}

bool ProxyResolver::KeepScriptAfterFailure(const std::string& url) {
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

// Acquisition has ended: the waiting requests need not sit out the rest of the poll
// interval. The tick is armed anew with no delay; it still drains from the host's timer, not
// from inside the download's event.
void ProxyResolver::PollSoon() {
  if (pending_.empty() || !timer_) return;
  DropPollCallback();
  poll_ = ComPtr<PollTimerCallback>(new PollTimerCallback(this));
  poll_->Arm(timer_.Get(), 0);
}

void ProxyResolver::DownloadStarting() { WriteLogLine(log_.Get(), kLogDownloadStart); }

void ProxyResolver::EnterAcquiring() {
  state_ = ScriptState::Acquiring;
  acquisition_started_tick_ = UptimeTick();
  int64_t seconds = ReadSettingInt64(settings_.Get(), kAcquisitionDeadlineSetting, 0);
  if (seconds <= 0) seconds = kDefaultAcquisitionDeadlineSeconds;
  constexpr int64_t kMaxSeconds = std::numeric_limits<int64_t>::max() / 1000;
  acquisition_deadline_ms_ = (seconds > kMaxSeconds ? kMaxSeconds : seconds) * 1000;
}

bool ProxyResolver::AcquisitionOverdue() {
  if (!timer_) return false;
  return UptimeTick() - acquisition_started_tick_ >= acquisition_deadline_ms_;
}

// A download that never ends or a discovery that never reports would otherwise hold the
// queued requests for good. A download counts as failed (its URL's script keeps serving); a
// discovery ends without a script. The next request starts acquisition again under the
// usual rules.
void ProxyResolver::AbandonAcquisition() {
  const bool discovering = discovery_ != nullptr;
  StopDiscovery();
  if (downloader_) downloader_->ReleaseDownload();
  if (discovering) {
    DropScript();
  } else {
    DownloadFailed();
  }
  if (!script_) NoteNoScript(kNoScriptTimedOut, discovering ? std::nullopt : current_url_);
  state_ = ScriptState::Settled;
}

void ProxyResolver::RefreshConfiguredUrl() {
  std::optional<std::string> value =
      ReadScriptUrlSetting(settings_.Get(), kConfiguredScriptUrlSetting);
  if (!value) {
    configured_url_.reset();
    return;
  }
  if (!SameScriptUrl(configured_url_, *value)) configured_url_ = std::move(value);
}

void ProxyResolver::StartDiscovery() {
  if (!discovery_ && discovery_factory_) discovery_ = discovery_factory_(this);
  if (!discovery_) return;  // nothing can discover; the acquisition deadline ends the wait
  std::optional<std::string> method = ReadSettingText(settings_.Get(), kDiscoveryMethodSetting);
  const bool wpad = method && strcasecmp(method->c_str(), kDiscoveryMethodWpad) == 0;
  ComPtr<LocationDiscovery> agent = discovery_;  // a report during Start releases discovery_
  (void)agent->Start(wpad ? DiscoveryMethod::Wpad : DiscoveryMethod::System);
}

void ProxyResolver::StopDiscovery() {
  if (!discovery_) return;
  ComPtr<LocationDiscovery> agent = std::move(discovery_);
  (void)agent->Stop();
}

void ProxyResolver::NotifyAcquisitionStarted() {
  // A copy: a listener may remove itself (or others) while being told.
  const std::vector<ComPtr<ResolverListener>> listeners = listeners_;
  for (const auto& listener : listeners) (void)listener->OnAcquisitionStarted();
}

void ProxyResolver::NotifyLocationResult(HResult code) {
  const std::vector<ComPtr<ResolverListener>> listeners = listeners_;
  for (const auto& listener : listeners) (void)listener->OnLocationResult(code);
}

int64_t ProxyResolver::UptimeTick() { return timer_ ? timer_->UptimeTick() : 0; }

}  // namespace signpost
