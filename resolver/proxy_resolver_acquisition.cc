// Script acquisition and refresh: when the script in hand is still good, when the disk copy
// or a known URL serves, when discovery runs, and what the end of each brings.

#include <strings.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "resolver/keyword_scan.h"
#include "resolver/proxy_resolver.h"
#include "resolver/resolver_log.h"
#include "resolver/resolver_settings.h"

namespace signpost {
namespace {

bool SameTextIgnoringCase(const std::optional<std::string>& held, const char* text) {
  return held && strcasecmp(held->c_str(), text) == 0;
}

// The configured URL when it is set and is not the URL of the last download (letter case
// ignored); none otherwise.
std::optional<std::string> NewConfiguredUrl(HostSettings* settings) {
  std::optional<std::string> configured = ReadSettingText(settings, kConfiguredScriptUrlSetting);
  if (!configured) return std::nullopt;
  if (SameTextIgnoringCase(ReadSettingText(settings, kLastScriptUrlSetting), configured->c_str())) {
    return std::nullopt;
  }
  return configured;
}

}  // namespace

HResult ProxyResolver::DecideScript() {
  const int64_t now = clock_ ? clock_() : 0;
  if (expiry_ < now) return Refresh();
  return UseKnownScript();
}

// The expiry has passed: a new script is needed, unless locating one failed recently.
HResult ProxyResolver::Refresh() {
  script_.reset();
  shared_script_.reset();
  if (failure_tick_ != 0 && UptimeTick() - failure_tick_ < kFailureHoldOffMs) {
    state_ = ScriptState::Settled;
    return S_OK;
  }
  EnterAcquiring();
  NotifyAcquisitionStarted();
  RefreshConfiguredUrl();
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
// The copy and the last URL are the last download's: while the configured URL names another
// script, that one is downloaded instead, so a new configured URL takes effect at once.
HResult ProxyResolver::UseKnownScript() {
  if (script_) return S_OK;
  std::optional<std::string> moved = NewConfiguredUrl(settings_.Get());
  std::string disk_text;
  if (!moved && disk_ && disk_->ReadDiskCopy(&disk_text)) {
    script_ = std::move(disk_text);
    shared_script_.reset();
    direct_only_ = ScanKeywords(script_->c_str());
    state_ = ScriptState::Settled;
    return S_OK;
  }
  if (moved) current_url_ = std::move(moved);
  if (!current_url_) current_url_ = ReadSettingText(settings_.Get(), kLastScriptUrlSetting);
  if (!current_url_) return S_OK;
  EnterAcquiring();
  const std::string url = *current_url_;
  LocationFound(url.c_str());
  return E_RESOLVE_PENDING;
}

void ProxyResolver::LocationFound(const char* url) {
  if (url) {
    const std::string location = url;  // the agent frees its text when it is stopped below
    WriteLogLine(log_.Get(), kLogLocationFound, location.c_str());
    if (!SameTextIgnoringCase(current_url_, location.c_str())) current_url_ = location;
    const HResult started =
        downloader_ ? downloader_->StartDownload(root_.Get(), location.c_str()) : E_FAIL;
    // A refused request leaves the state Acquiring with nothing running; the acquisition
    // deadline ends it.
    if (started == S_OK) {
      failure_tick_ = 0;
      NotifyLocationResult(S_OK);
    }
  } else {
    WriteLogLine(log_.Get(), kLogNoLocation);
    state_ = ScriptState::Settled;
    failure_tick_ = UptimeTick();
    NotifyLocationResult(E_FAIL);
  }
  StopDiscovery();
  if (state_ == ScriptState::Settled) PollSoon();
}

void ProxyResolver::ScriptArrived(const char* text, int64_t expiry) {
  if (text) {
    WriteLogLine(log_.Get(), kLogScriptReceived);
    script_ = std::string(text);
    shared_script_.reset();
    direct_only_ = ScanKeywords(script_->c_str());
    expiry_ = expiry;
  } else {
    // No script and the old expiry: the next request that finds the state settled tries
    // again.
    WriteLogLine(log_.Get(), kLogDownloadFailed);
  }
  state_ = ScriptState::Settled;
  if (downloader_) downloader_->ReleaseDownload();
  PollSoon();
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
// queued requests for good. Settling without a script answers them "DIRECT"; the next
// request starts acquisition again under the usual rules.
void ProxyResolver::AbandonAcquisition() {
  StopDiscovery();
  if (downloader_) downloader_->ReleaseDownload();
  state_ = ScriptState::Settled;
}

void ProxyResolver::RefreshConfiguredUrl() {
  std::optional<std::string> value = ReadSettingText(settings_.Get(), kConfiguredScriptUrlSetting);
  if (!value) {
    configured_url_.reset();
    return;
  }
  if (!SameTextIgnoringCase(configured_url_, value->c_str())) configured_url_ = std::move(value);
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
