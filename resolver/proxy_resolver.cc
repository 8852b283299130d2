// The resolver component: its interfaces, the request entry, the pending queue and its
// poll tick, evaluations, listeners and teardown. The script and its acquisition are
// ScriptAcquisition's (script_acquisition.h).

#include "resolver/proxy_resolver.h"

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
#include "resolver/resolver_settings.h"
#include "resolver/script_size_limit.h"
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
      network_(parts.network_identity ? parts.network_identity() : nullptr),
      disk_(parts.disk_copy ? parts.disk_copy() : nullptr),
      downloader_(parts.downloader ? parts.downloader(this) : nullptr),
      clock_(parts.clock),
      acquisition_({this, this, disk_.get(), downloader_.get(), std::move(parts.discovery),
                    std::move(parts.clock), std::move(parts.boot_id)}) {}

ProxyResolver::~ProxyResolver() { Teardown(); }

void* ProxyResolver::FindInterface(const Guid& iid) {
  return MatchInterface(
      iid, As<PluginComponent>(kUnknownIid), As<PluginComponent>(PluginComponent::kIid),
      As<ResolverDescription>(ResolverDescription::kIid),
      As<ResolverService>(ResolverService::kIid), As<ResolverStop>(ResolverStop::kIid));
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
  acquisition_.Attach(root, settings_.Get(), timer_.Get(), log_.Get());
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
    return EvaluateRequest(sink, url, host, kind) ? S_OK : E_RESOLVE_PENDING;
  }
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
  if (acquisition_.EnterNetwork(identity) != S_OK) return E_FAIL;
  setup_done_ = true;
  return S_OK;
}

void ProxyResolver::Queue(ResultSink* sink, const char* url, const char* host, RequestKind kind) {
  pending_.Push(sink, kind, url, host);
}

bool ProxyResolver::EvaluateRequest(ResultSink* sink, const char* url, const char* host,
                                    RequestKind kind, uint64_t batch) {
  ReportOrigin(sink);
  const std::optional<std::string>& script = acquisition_.script();
  if (!script || (kind == RequestKind::KeywordGated && acquisition_.direct_only())) {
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
  if (engine->EvaluateRequest(script->c_str(), url_form.c_str(), host ? host : "") != OLE_E_BLANK) {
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
  const std::optional<std::string>& url = acquisition_.answer_origin_url();
  (void)origins->OnAnswerOrigin(acquisition_.answer_origin(),
                                url && !url->empty() ? url->c_str() : nullptr);
}

void ProxyResolver::ReportScriptError(const ScriptError* error, const char* host,
                                      ResultSink* sink) {
  if (!error) return;
  // Lines past the script are the call statement the resolver put behind it.
  const std::optional<std::string>& script = acquisition_.script();
  const int32_t line =
      script ? ScriptLineOfCallScript(*script, error->line, error->compile_error) : error->line;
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
  if (!poll_) poll_ = ComPtr<PollTimerCallback>(new PollTimerCallback(this));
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

void ProxyResolver::NotifyAcquisitionStarted() {
  // A copy: a listener may remove itself (or others) while being told.
  const std::vector<ComPtr<ResolverListener>> listeners = listeners_;
  for (const auto& listener : listeners) (void)listener->OnAcquisitionStarted();
}

void ProxyResolver::NotifyLocationResult(HResult code) {
  const std::vector<ComPtr<ResolverListener>> listeners = listeners_;
  for (const auto& listener : listeners) (void)listener->OnLocationResult(code);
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
  acquisition_.WriteBackAndForget();
  pending_.Clear();
  DestroyEvaluations();
  // The engine threads end before the name operations they may be using are given back.
  StopEngineThreads();
  names_.Release();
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
