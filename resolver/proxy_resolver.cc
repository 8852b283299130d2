// The resolver component: its interfaces, the request entry, the pending queue and its
// poll tick, listeners and teardown. The script and its acquisition are ScriptAcquisition's
// (script_acquisition.h); evaluations and answers EvaluationDispatcher's
// (evaluation_dispatcher.h).

#include "resolver/proxy_resolver.h"

#include <new>
#include <string>
#include <utility>

#include "host/create_host_object.h"
#include "host/host_classes.h"
#include "pac/ip_address.h"
#include "pac/self_hosted_cache.h"
#include "resolver/engine_limit_settings.h"
#include "resolver/resolver_log.h"
#include "resolver/resolver_settings.h"
#include "resolver/script_size_limit.h"

namespace signpost {

HResult ProxyResolver::Create(ResolverParts parts, PluginComponent** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  auto* resolver = new (std::nothrow) ProxyResolver(std::move(parts));
  if (!resolver) return E_OUTOFMEMORY;
  resolver->AddRef();
  *out = static_cast<PluginComponent*>(resolver);
  return S_OK;
}

ProxyResolver::ProxyResolver(ResolverParts parts)
    : life_token_(std::move(parts.life_token)),
      network_(parts.network_identity ? parts.network_identity() : nullptr),
      acquisition_(this, static_cast<PluginComponent*>(this), &parts),
      dispatcher_(&acquisition_, static_cast<PluginComponent*>(this)) {}

ProxyResolver::~ProxyResolver() { Teardown(); }

HResult ProxyResolver::GetInfo(uint32_t* kind, uint32_t* version_major, uint32_t* version_minor,
                               uint32_t* build, uint32_t* capabilities) {
  if (kind) *kind = kComponentKind;
  if (version_major) *version_major = kVersionMajor;
  if (version_minor) *version_minor = kVersionMinor;
  if (build) *build = kBuild;
  if (capabilities) *capabilities = kCapabilities;
  return S_OK;
}

HResult ProxyResolver::Initialize(HostRoot* root) {
  if (!root) return E_FAIL;
  root_ = ComPtr<HostRoot>(root);
  (void)QueryHostService(root, &log_);  // optional
  if (Failed(QueryHostService(root, &settings_))) return E_FAIL;
  if (Failed(QueryHostService(root, &timer_))) return E_FAIL;
  acquisition_.Attach(root, settings_.Get(), timer_.Get(), log_.Get());
  // Each setting is this resolver's own: another resolver in the process keeps its own.
  // The host may fix what myIpAddress answers.
  std::optional<std::string> fixed_local_address;
  if (auto address = ReadSettingText(settings_.Get(), kMyIpAddressSetting)) {
    if (IpAddress::Parse(*address)) fixed_local_address = *address;
  }
  const EngineLimits limits = ReadEngineLimits(settings_.Get(), GetEngineLimits());
  if (int64_t bytes = ReadSettingInt64(settings_.Get(), kMaxScriptBytesSetting, 0); bytes > 0) {
    const size_t limit = ClampScriptSizeLimit(static_cast<size_t>(bytes));
    acquisition_.SetScriptSizeLimit(limit);
  }
  if (auto folder = ReadSettingText(settings_.Get(), kEngineCacheFolderSetting)) {
    SelfHostedCache::Instance().SetFolder(*folder);
  }
  ComPtr<HostEngineWorkers> started_workers;
  (void)QueryHostService(root, &started_workers);  // optional
  dispatcher_.Start(settings_.Get(), timer_.Get(), log_, limits, std::move(fixed_local_address),
                    std::move(started_workers));
  return S_OK;
}

HResult ProxyResolver::Describe(HostPropertyBag** bag) {
  if (!bag) return E_FAIL;
  *bag = nullptr;
  ComPtr<HostPropertyBag> made;
  if (Failed(CreateHostObject(root_.Get(), kClassHostPropertyBag, &made))) return E_OUTOFMEMORY;
  ComPtr<HostValue> value;
  if (Succeeded(CreateHostObject(root_.Get(), kClassHostValue, &value))) {
    value->SetText(kDescribeValue, sizeof kDescribeValue);
    (void)made->Set(kDescribePropertyName, value.Get());
  }
  *bag = made.Detach();
  return S_OK;
}

HResult ProxyResolver::OnNetworkChange() {
  // A link or address that came or went elsewhere (a container's interface, say) leaves the
  // network as it was: its script, expiry and back-off stand.
  uint32_t identity = 0;
  if (setup_done_ && network_ && root_ &&
      network_->ComputeNetworkIdentity(root_.Get(), this, &identity) == S_OK &&
      identity == network_identity_) {
    WriteLogLine(log_.Get(), kLogNetworkUnchanged, identity);
    return S_OK;
  }
  WriteLogLine(log_.Get(), kLogNetworkChanged);
  acquisition_.LeaveNetwork();
  setup_done_ = false;
  return S_OK;
}

HResult ProxyResolver::AddListener(ResolverListener* listener) {
  if (!listener) return E_FAIL;
  listeners_.emplace_back(listener);
  return S_OK;
}

HResult ProxyResolver::RemoveListener(ResolverListener* listener) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->Get() == listener) {
      ComPtr<ResolverListener> removed = std::move(*it);
      listeners_.erase(it);
      return S_OK;
    }
  }
  return E_LISTENER_NOT_FOUND;
}

HResult ProxyResolver::CancelRequest(ResultSink* sink) {
  (void)pending_.RemoveFirstOf(sink);
  return S_OK;
}

HResult ProxyResolver::Shutdown() {
  Teardown();
  return S_OK;
}

HResult ProxyResolver::StopEvaluations() {
  dispatcher_.Stop();
  return S_OK;
}

HResult ProxyResolver::ResolveProxy(ResultSink* sink, const char* url, const char* host) {
  return RequestEntry(sink, url, host, RequestKind::UrlNormalising);
}

HResult ProxyResolver::ResolveProxyGated(ResultSink* sink, const char* url, const char* host) {
  return RequestEntry(sink, url, host, RequestKind::KeywordGated);
}

HResult ProxyResolver::RequestEntry(ResultSink* sink, const char* url, const char* host,
                                    RequestKind kind) {
  if (!sink) return E_FAIL;
  if (!setup_done_ && Failed(Setup())) return E_FAIL;
  if (host) {
    WriteLogLine(log_.Get(), kind == RequestKind::UrlNormalising ? kLogRequest : kLogGatedRequest,
                 host);
  }
  switch (acquisition_.state()) {
    case ScriptState::Acquiring:
      Queue(sink, url, host, kind);
      // A tick is normally armed already; this re-arms one whose arming the timer refused.
      KeepPollArmed();
      return E_RESOLVE_PENDING;
    case ScriptState::Unsettled:
    case ScriptState::Settled:
      break;
  }
  if (acquisition_.DecideScript() == S_OK) {
    return dispatcher_.Evaluate(sink, url, host, kind, AnswerOrder::kNoBatch) ? S_OK
                                                                              : E_RESOLVE_PENDING;
  }
  Queue(sink, url, host, kind);
  PollStep();
  return E_RESOLVE_PENDING;
}

HResult ProxyResolver::Setup() {
  // Not initialised, or torn down: nothing to set up with.
  if (!root_ || !settings_ || !timer_ || !network_ || !acquisition_.has_disk_copy_store()) {
    return E_FAIL;
  }
  uint32_t identity = 0;
  if (network_->ComputeNetworkIdentity(root_.Get(), this, &identity) != S_OK) return E_FAIL;
  network_identity_ = identity;
  if (acquisition_.EnterNetwork(identity) != S_OK) return E_FAIL;
  setup_done_ = true;
  return S_OK;
}

void ProxyResolver::Queue(ResultSink* sink, const char* url, const char* host, RequestKind kind) {
  pending_.Push(sink, kind, url, host);
}

void ProxyResolver::PollStep() {
  acquisition_.EndIfOverdue();
  switch (acquisition_.state()) {
    case ScriptState::Settled:
      DropPollCallback();
      Drain();
      return;
    case ScriptState::Unsettled:
    case ScriptState::Acquiring:
      KeepPollArmed();
      return;
  }
}

void ProxyResolver::KeepPollArmed() {
  if (!timer_) return;
  if (!poll_) poll_ = MakeCounted<PollTimerCallback>(this);
  if (!poll_->armed()) poll_->Arm(timer_.Get(), kPollIntervalMs);
}

void ProxyResolver::Drain() {
  // A sink may start a new acquisition from its OnResult; what is still queued then waits
  // for that one instead of being answered without it.
  // One drain is one batch: answers of the engine threads go out in arrival order.
  const uint64_t batch = ++last_batch_;
  while (acquisition_.state() == ScriptState::Settled) {
    std::optional<PendingRequest> request = pending_.PopFront();
    if (!request) return;
    (void)dispatcher_.Evaluate(request->sink.Get(), request->UrlOrNull(), request->HostOrNull(),
                               request->kind, batch);
  }
}

void ProxyResolver::DropPollCallback() {
  if (!poll_) return;
  ComPtr<PollTimerCallback> callback = std::move(poll_);
  callback->Detach(timer_.Get());
}

// Acquisition has ended: the waiting requests need not sit out the rest of the poll
// interval. The tick is armed anew with no delay; it still drains from the host's timer, not
// from inside the download's event.
void ProxyResolver::PollSoon() {
  if (pending_.empty() || !timer_) return;
  DropPollCallback();
  poll_ = MakeCounted<PollTimerCallback>(this);
  poll_->Arm(timer_.Get(), 0);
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

void ProxyResolver::Teardown() {
  std::vector<ComPtr<ResolverListener>> listeners;
  listeners.swap(listeners_);
  listeners.clear();
  acquisition_.WriteBackAndForget();
  pending_.Clear();
  dispatcher_.Shutdown();
  acquisition_.EndForTeardown();
  if (network_) network_->Close();
  DropPollCallback();
  acquisition_.Detach();
  log_ = nullptr;
  settings_ = nullptr;
  timer_ = nullptr;
  root_ = nullptr;
}

}  // namespace signpost
