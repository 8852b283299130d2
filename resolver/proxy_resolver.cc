// The resolver component: its interfaces, the request entry, the pending queue and its
// poll tick, evaluations, and teardown. Script acquisition is in
// proxy_resolver_acquisition.cc.

#include "resolver/proxy_resolver.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "host/create_host_object.h"
#include "host/host_classes.h"
#include "pac/engine_thread_context.h"
#include "pac/ip_address.h"
#include "pac/script_engine_host.h"
#include "pac/self_hosted_cache.h"
#include "resolver/call_script.h"
#include "resolver/engine_limit_settings.h"
#include "resolver/resolver_log.h"
#include "resolver/network_identity_text.h"
#include "resolver/resolver_settings.h"
#include "resolver/script_lifetime.h"
#include "resolver/script_size_limit.h"
#include "resolver/script_url.h"
#include "sockets/sockets_library.h"
#include "support/address_text.h"

namespace signpost {
namespace {

constexpr char kDirectResult[] = "DIRECT";

// The service only when the root answers it with success.
template <class T>
ComPtr<T> QueryService(HostRoot* root) {
  ComPtr<T> service;
  if (Failed(root->QueryInterface(T::kIid, service.PutVoid()))) return nullptr;
  return service;
}

}  // namespace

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
      discovery_factory_(std::move(parts.discovery)),
      clock_(std::move(parts.clock)),
      boot_id_source_(std::move(parts.boot_id)) {
  if (parts.network_identity) network_ = parts.network_identity();
  if (parts.disk_copy) disk_ = parts.disk_copy();
  if (parts.downloader) downloader_ = parts.downloader(this);
}

ProxyResolver::~ProxyResolver() { Teardown(); }

void* ProxyResolver::FindInterface(const Guid& iid) {
  return MatchInterface(iid, As<PluginComponent>(kUnknownIid),
                        As<PluginComponent>(PluginComponent::kIid),
                        As<ResolverDescription>(ResolverDescription::kIid),
                        As<ResolverService>(ResolverService::kIid),
                        As<ResolverStop>(ResolverStop::kIid));
}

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
  log_ = QueryService<HostLog>(root);
  settings_ = QueryService<HostSettings>(root);
  if (!settings_) return E_FAIL;
  timer_ = QueryService<HostTimer>(root);
  if (!timer_) return E_FAIL;
  ReadFailureRecord();
  // Each setting is this resolver's own: another resolver in the process keeps its own.
  // The host may fix what myIpAddress answers.
  if (auto address = ReadSettingText(settings_.Get(), kMyIpAddressSetting)) {
    if (IpAddress::Parse(*address)) fixed_local_address_ = *address;
  }
  limits_ = ReadEngineLimits(settings_.Get(), GetEngineLimits());
  if (int64_t bytes = ReadSettingInt64(settings_.Get(), kMaxScriptBytesSetting, 0); bytes > 0) {
    const size_t limit = ClampScriptSizeLimit(static_cast<size_t>(bytes));
    if (disk_) disk_->SetScriptSizeLimit(limit);
    if (downloader_) downloader_->SetScriptSizeLimit(limit);
  }
  if (auto refresh = ReadSettingText(settings_.Get(), kRefreshOnStartSetting)) {
    refresh_on_start_ = *refresh == "1";
  }
  if (auto folder = ReadSettingText(settings_.Get(), kEngineCacheFolderSetting)) {
    SelfHostedCache::Instance().SetFolder(*folder);
  }
  StartEngineThreads();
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

// The failure record: the tick, and the network and boot it was recorded in. A tick that
// is not above 0 or lies beyond the uptime now was not taken on this clock in this boot,
// and one from another boot says nothing about this one: either holds nothing back.
void ProxyResolver::ReadFailureRecord() {
  boot_id_ = boot_id_source_ ? boot_id_source_() : "";
  failure_tick_ = ReadSettingInt64(settings_.Get(), kFailureTickSetting, 0);
  failure_network_.reset();
  if (failure_tick_ <= 0 || failure_tick_ > timer_->UptimeTick()) failure_tick_ = 0;
  const std::optional<std::string> boot = ReadSettingText(settings_.Get(), kFailureBootSetting);
  if (boot && !boot_id_.empty() && *boot != boot_id_) failure_tick_ = 0;
  if (const auto network = ReadSettingText(settings_.Get(), kFailureNetworkSetting)) {
    const std::optional<uint32_t> identity = ParseNetworkIdentityText(*network);
    if (identity) {
      failure_network_ = identity;
    } else {
      failure_tick_ = 0;  // a network that cannot be read is not this one
    }
  }
}

void ProxyResolver::WriteFailureRecord() {
  if (!settings_ || !failure_changed_) return;
  // The three keys describe one failure: another process writes its own before or after.
  ScopedSettingsLock lock(settings_.Get());
  const std::string tick = std::to_string(failure_tick_);
  (void)WriteSettingText(root_.Get(), settings_.Get(), kFailureTickSetting, tick.c_str());
  if (failure_tick_ == 0) return;
  const std::string network = NetworkIdentityText(failure_network_.value_or(network_identity_));
  (void)WriteSettingText(root_.Get(), settings_.Get(), kFailureNetworkSetting, network.c_str());
  (void)WriteSettingText(root_.Get(), settings_.Get(), kFailureBootSetting, boot_id_.c_str());
  failure_changed_ = false;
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
  WriteBack();
  ForgetNetwork();
  // The expiry of the network being left says nothing about the new one: its own stored
  // expiry comes back with its disk names, and without a copy of its own the next request
  // refreshes (the configured URL, else discovery there) instead of fetching the old
  // network's last URL.
  expiry_ = 0;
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
  return OLE_E_CANT_GETMONIKER;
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
  std::lock_guard<std::mutex> lock(stop_mutex_);
  evaluations_stopped_.store(true);
  if (evaluating_in_) evaluating_in_->Interrupt();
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
  if (state_ == ScriptState::Acquiring) {
    Queue(sink, url, host, kind);
    // A tick is normally armed already; this re-arms one whose arming the timer refused.
    KeepPollArmed();
    return E_RESOLVE_PENDING;
  }
  if (DecideScript() == S_OK) return EvaluateRequest(sink, url, host, kind) ? S_OK : E_RESOLVE_PENDING;
  Queue(sink, url, host, kind);
  PollStep();
  return E_RESOLVE_PENDING;
}

HResult ProxyResolver::Setup() {
  // Not initialised, or torn down: nothing to set up with.
  if (!root_ || !settings_ || !timer_ || !network_ || !disk_) return E_FAIL;
  uint32_t identity = 0;
  if (network_->ComputeNetworkIdentity(root_.Get(), this, &identity) != S_OK) return E_FAIL;
  network_identity_ = identity;
  if (disk_->PrepareDiskNames(settings_.Get(), identity, &expiry_) != S_OK) return E_FAIL;
  // No script lives longer than the longest lifetime: a stored expiry further ahead (an
  // older version's, or a hand edit) is cut to it.
  expiry_ = std::min(expiry_, Now() + kLongestScriptLifetimeSeconds);
  if (refresh_on_start_) {
    // Fetched anew: the copy's expiry counts as passed, and a failed discovery is not waited out.
    expiry_ = 0;
    failure_tick_ = 0;
    refresh_on_start_ = false;
  }
  setup_done_ = true;
  return S_OK;
}

void ProxyResolver::Queue(ResultSink* sink, const char* url, const char* host, RequestKind kind) {
  pending_.Push(sink, kind, url, host);
}

bool ProxyResolver::EvaluateRequest(ResultSink* sink, const char* url, const char* host,
                                    RequestKind kind, uint64_t batch) {
  ReportOrigin(sink);
  if (!script_ || (kind == RequestKind::KeywordGated && direct_only_)) {
    return AnswerDirect(sink, host, batch);
  }
  if (pool_) {
    Dispatch(sink, url, host, kind, batch);
    return false;
  }
  // The URL and host reach FindProxyForURL as values; the script's compiled form is kept.
  const std::string url_form = ScriptUrlForm(kind, url);
  auto* engine = new ScriptEngineHost(this, limits_);
  evaluations_[engine] = ComPtr<ResultSink>(sink);
  engine->SetStopFlag(&evaluations_stopped_);
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    evaluating_in_ = engine->context();  // cleared by EvaluationDone
  }
  if (engine->EvaluateRequest(script_->c_str(), url_form.c_str(), host ? host : "") !=
      OLE_E_BLANK) {
    return true;  // EvaluationDone has run
  }
  // The engine could not be set up and EvaluationDone never ran: answer as for a script that
  // captured nothing rather than leave the request unanswered until teardown.
  EvaluationDone(engine, nullptr);
  return true;
}

bool ProxyResolver::AnswerDirect(ResultSink* sink, const char* host, uint64_t batch) {
  // Earlier answers of this sink (or of this drain) still on the engine threads go first.
  if (order_.MustWait(sink, batch)) {
    order_.Finish(order_.Enter(sink, batch, host ? host : ""), std::string(kDirectResult));
    DeliverReady();
    return false;
  }
  WriteLogLine(log_.Get(), kLogResult, kDirectResult);
  (void)sink->OnResult(S_OK, kDirectResult);
  return true;
}

void ProxyResolver::EvaluationDone(ScriptEngineHost* engine, const char* result) {
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    evaluating_in_ = nullptr;
  }
  // The entry goes before the sink is called, so that a sink which shuts the resolver down
  // cannot make teardown destroy the engine that is still returning from its evaluation.
  ComPtr<ResultSink> sink;
  auto it = evaluations_.find(engine);
  if (it != evaluations_.end()) {
    sink = std::move(it->second);
    evaluations_.erase(it);
  }
  ReportScriptError(engine->error(), engine->request_host(), sink.Get());
  if (sink) {
    if (result) WriteLogLine(log_.Get(), kLogResult, result);
    (void)sink->OnResult(S_OK, result);
  }
  delete engine;
}

void ProxyResolver::ReportOrigin(ResultSink* sink) {
  ComPtr<AnswerOriginSink> origins;
  if (Failed(sink->QueryInterface(AnswerOriginSink::kIid, origins.PutVoid()))) return;
  const std::optional<std::string>& url = script_ ? script_url_ : no_script_url_;
  (void)origins->OnAnswerOrigin(script_ ? script_origin_ : no_script_reason_,
                                url && !url->empty() ? url->c_str() : nullptr);
}

void ProxyResolver::NoteNoScript(int32_t reason, std::optional<std::string> url) {
  no_script_reason_ = reason;
  no_script_url_ = std::move(url);
}

void ProxyResolver::ReportScriptError(const ScriptError* error, const char* host,
                                      ResultSink* sink) {
  if (!error) return;
  // Lines past the script are the call statement the resolver put behind it.
  const int32_t line =
      script_ ? ScriptLineOfCallScript(*script_, error->line, error->compile_error) : error->line;
  if (line > 0) {
    WriteLogLine(log_.Get(), kLogScriptErrorAtLine, host, line, error->message.c_str());
  } else {
    WriteLogLine(log_.Get(), kLogScriptError, host, error->message.c_str());
  }
  if (!sink) return;
  ComPtr<ScriptErrorSink> errors;
  if (Failed(sink->QueryInterface(ScriptErrorSink::kIid, errors.PutVoid()))) return;
  (void)errors->OnScriptError(error->message.c_str(), line);
}

void ProxyResolver::OnAlert(ScriptEngineHost* engine, const char* text) {
  WriteLogLine(log_.Get(), kLogAlert, engine->request_host(), text ? text : "");
}

void ProxyResolver::PollStep() {
  if (state_ == ScriptState::Acquiring && AcquisitionOverdue()) AbandonAcquisition();
  if (state_ == ScriptState::Settled) {
    DropPollCallback();
    Drain();
    return;
  }
  KeepPollArmed();
}

void ProxyResolver::KeepPollArmed() {
  if (!timer_) return;
  if (!poll_) poll_ = ComPtr<PollTimerCallback>(new PollTimerCallback(this));
  if (!poll_->armed()) poll_->Arm(timer_.Get(), kPollIntervalMs);
}

void ProxyResolver::Drain() {
  // A sink may start a new acquisition from its OnResult; what is still queued then waits
  // for that one instead of being answered without it.
  // One drain is one batch: answers of the engine threads go out in arrival order.
  const uint64_t batch = ++last_batch_;
  while (state_ == ScriptState::Settled) {
    std::optional<PendingRequest> request = pending_.PopFront();
    if (!request) return;
    (void)EvaluateRequest(request->sink.Get(), request->UrlOrNull(), request->HostOrNull(),
                          request->kind, batch);
  }
}

void ProxyResolver::DropPollCallback() {
  if (!poll_) return;
  ComPtr<PollTimerCallback> callback = std::move(poll_);
  callback->Detach(timer_.Get());
}

HResult ProxyResolver::GetLocalHostNameForNatives(char* buffer, int32_t size) {
  return names_.GetLocalHostName(buffer, size);
}

HResult ProxyResolver::LookupHostForNatives(const char* name, const struct hostent** entry) {
  return names_.LookupHost(name, entry);
}

HResult ProxyResolver::LookupAddressListForNatives(const char* name, std::string* list) {
  return names_.LookupAddressList(name, list);
}

// Only a script downloaded in this run goes to disk: a copy read from there, or kept after
// a failed refresh, is on disk already, and writing it again could put it back over a newer
// copy that another process wrote meanwhile. A file: URL's script is never kept on disk: the
// file itself is read again at the next acquisition.
void ProxyResolver::WriteBack() {
  if (!disk_ || !script_ || !script_unsaved_ || !script_url_ || script_url_->empty() ||
      IsFileScriptUrl(*script_url_)) {
    return;
  }
  disk_->WriteBack(root_.Get(), settings_.Get(),
                   {script_->c_str(), expiry_, script_url_->c_str(), script_url_->c_str()});
  script_unsaved_ = false;
}

void ProxyResolver::ForgetNetwork() {
  configured_url_.reset();
  current_url_.reset();
  if (disk_) disk_->ForgetDiskNames();
  DropScript();
  retry_after_ = 0;
  retry_url_.reset();
  NoteNoScript(kNoScriptUnknown, std::nullopt);
}

void ProxyResolver::DestroyEvaluations() {
  std::unordered_map<ScriptEngineHost*, ComPtr<ResultSink>> evaluations;
  evaluations.swap(evaluations_);
  for (auto& [engine, sink] : evaluations) {
    sink = nullptr;
    delete engine;
  }
}

void ProxyResolver::Teardown() {
  std::vector<ComPtr<ResolverListener>> listeners;
  listeners.swap(listeners_);
  listeners.clear();
  WriteBack();
  WriteFailureRecord();
  ForgetNetwork();
  pending_.Clear();
  DestroyEvaluations();
  // The engine threads end before the name operations they may be using are given back.
  StopEngineThreads();
  names_.Release();
  StopDiscovery();
  if (downloader_) downloader_->ReleaseDownload();
  if (network_) network_->Close();
  DropPollCallback();
  log_ = nullptr;
  settings_ = nullptr;
  timer_ = nullptr;
  root_ = nullptr;
}

}  // namespace signpost
