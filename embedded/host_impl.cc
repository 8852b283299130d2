#include "embedded/host_impl.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <utility>
#include <vector>

#include "embedded/desktop_source.h"
#include "embedded/host_value.h"
#include "embedded/module_search.h"
#include "host/host_classes.h"
#include "host/host_engine_workers.h"
#include "host/setting_keys.h"
#include "support/browser_url.h"

namespace signpost {
namespace {

Answer FailedAnswer(const std::string& why) {
  Answer answer;
  answer.error = why;
  return answer;
}

bool IsFileUrl(const std::string& url) { return strncasecmp(url.c_str(), "file:", 5) == 0; }

// One request's answer; where it comes from and a failed script's error, told before, go
// with it. A request dropped unanswered reports kFailed.
class AnswerSink final
    : public Component<AnswerSink, ResultSink, ScriptErrorSink, AnswerOriginSink> {
 public:
  // `no_script` words the reason of an origin without a script.
  using NoScriptText = std::function<std::string(int32_t origin, const std::string& url)>;
  AnswerSink(std::function<void(Answer)> done, NoScriptText no_script)
      : done_(std::move(done)), no_script_text_(std::move(no_script)) {}
  HResult OnResult(HResult, const char* text) override {
    Answer answer = std::move(origin_);
    answer.status = text ? AnswerStatus::kAnswered : AnswerStatus::kNoAnswer;
    if (text) answer.proxy = text;
    if (!text) answer.error = std::move(script_error_);
    Deliver(std::move(answer));
    return S_OK;
  }
  HResult OnAnswerOrigin(int32_t origin, const char* script_url) override {
    origin_.script_url = script_url ? script_url : "";
    if (origin == kAnswerFromDownload) {
      origin_.source = IsFileUrl(origin_.script_url) ? ScriptSource::kFile : ScriptSource::kScript;
    } else if (origin == kAnswerFromDiskCopy) {
      origin_.source = ScriptSource::kDiskCopy;
    } else {
      origin_.source = ScriptSource::kNone;
      origin_.no_script = no_script_text_ ? no_script_text_(origin, origin_.script_url) : "";
    }
    return S_OK;
  }
  HResult OnScriptError(const char* message, int32_t line) override {
    std::string text = message ? message : "";
    script_error_ = line > 0 ? "line " + std::to_string(line) + ": " + text : text;
    return S_OK;
  }
  void Fail(const std::string& why) { Deliver(FailedAnswer(why)); }

 private:
  ~AnswerSink() override { Fail("the host shut down before the answer came"); }
  void Deliver(Answer answer) {
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(answer));
  }
  std::function<void(Answer)> done_;
  NoScriptText no_script_text_;
  std::string script_error_;
  Answer origin_;
};

class ListenerBridge final : public Component<ListenerBridge, ResolverListener> {
 public:
  explicit ListenerBridge(std::function<void(AcquisitionEvent)>* target) : target_(target) {}
  HResult OnAcquisitionStarted() override { return Tell(AcquisitionEvent::kStarted); }
  HResult OnLocationResult(HResult code) override {
    return Tell(Succeeded(code) ? AcquisitionEvent::kLocationFound
                                : AcquisitionEvent::kLocationFailed);
  }

 private:
  ~ListenerBridge() override = default;
  HResult Tell(AcquisitionEvent event) {
    if (*target_) (*target_)(event);
    return S_OK;
  }
  std::function<void(AcquisitionEvent)>* target_;  // owned by Host::Impl, which outlives us
};

template <class Object, class Interface>
HResult MakeInto(void** out) {
  Interface* object = new Object;
  object->AddRef();
  *out = object;
  return S_OK;
}

// The folder at path, made when missing. `writable`: the host cannot do without writing
// there (the settings); the cache folder may refuse writes and only costs downloads then.
bool MakeFolder(const std::string& path, bool writable, std::string* error) {
  if (mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (!writable || access(path.c_str(), W_OK) == 0)) {
      return true;
    }
    *error = "state folder " + path + (writable ? " is not a writable folder" : " is not a folder");
    return false;
  }
  *error = "cannot create state folder " + path + ": " + strerror(errno);
  return false;
}

// Keys of the resolver's script state, which a test run keeps in memory from an empty start.
const std::vector<std::string> kScriptStateKeys = {kFailureTickSetting, kFailureNetworkSetting,
                                                   kFailureBootSetting, kDiskIndexSetting,
                                                   kLastScriptUrlSetting};

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A private folder for the disk copies of a test run.
bool MakeTemporaryFolder(std::string* path, std::string* error) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/signpost-run-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    *error = "cannot create a temporary folder in " + pattern.substr(0, pattern.rfind('/')) + ": " +
             strerror(errno);
    return false;
  }
  *path = pattern;
  return true;
}

// Removes a folder that holds plain files only (the disk copies of a test run).
void RemoveFlatFolder(const std::string& path) {
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
        (void)unlinkat(dirfd(dir), entry->d_name, 0);
      }
    }
    closedir(dir);
  }
  (void)rmdir(path.c_str());
}

std::string DefaultStateFolder() {
  const char* state = getenv("XDG_STATE_HOME");
  if (state && *state == '/') return std::string(state) + "/signpost";
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/state/signpost";
}

}  // namespace

Host::Impl::~Impl() {
  Shutdown();
  RemoveTemporaryCache();
}

bool Host::Impl::PrepareStateFolder(std::string* error) {
  state_dir_ = options_.state_dir.empty() ? DefaultStateFolder() : options_.state_dir;
  if (options_.state_in_memory) {
    // Read where it is, made nowhere: the run writes no state.
    if (!MakeTemporaryFolder(&cache_dir_, error)) return false;
    temporary_cache_ = true;
    return true;
  }
  cache_dir_ = state_dir_ + "/cache";
  if (options_.state_dir.empty()) {
    // The default sits under ~/.local/state, which may not exist yet.
    std::string parent = state_dir_.substr(0, state_dir_.rfind('/'));
    std::string grand = parent.substr(0, parent.rfind('/'));
    mkdir(grand.c_str(), 0700);
    mkdir(parent.c_str(), 0700);
  }
  return MakeFolder(state_dir_, true, error) && MakeFolder(cache_dir_, false, error);
}

bool Host::Impl::Open(std::string* error) {
  if (!PrepareStateFolder(error)) {
    RemoveTemporaryCache();
    return false;
  }
  if (!loop_.Start()) {
    *error = "cannot start the host's event loop";
    RemoveTemporaryCache();
    return false;
  }
  // The settings are read, and the first engine worker started from them, on the loop
  // before this thread loads the module, so that the worker starts while the module loads
  // (a thread started meanwhile would wait for the loader to finish mapping the module).
  const std::string module_folder = FirstModuleFolder(options_.module_path);
  std::string settings_error;
  bool settings_read = false;
  loop_.Call([&] {
    settings_read = LoadSettings(&settings_error);
    if (settings_read && !module_folder.empty()) StartWorkerAhead(module_folder);
  });
  const bool loaded = LoadModule(options_.module_path, &module_, error);
  bool started = false;
  loop_.Call([&] {
    if (loaded && !settings_read) *error = settings_error;
    started = loaded && settings_read && StartOnLoop(error);
  });
  if (!started) {
    loop_.Call([&] { StopOnLoop(); });
    loop_.Stop();
    RemoveTemporaryCache();
    return false;
  }
  open_ = true;
  return true;
}

bool Host::Impl::LoadSettings(std::string* error) {
  engine_workers_ = MakeCounted<EngineWorkers>(options_.exits_after_shutdown);
  settings_ = MakeCounted<SettingsFile>(state_dir_ + "/settings.json");
  std::string problem;
  if (!settings_->Load(&problem) && problem.find("cannot read") != std::string::npos) {
    *error = problem;
    return false;
  }
  settings_problem_ = problem;
  if (options_.state_in_memory) settings_->KeepInMemory(kScriptStateKeys);
  settings_->SetOverride(kCacheFolderSetting, cache_dir_);
  if (IsFolder(state_dir_)) settings_->SetOverride(kEngineCacheFolderSetting, state_dir_);
  if (options_.refresh) settings_->SetOverride(kRefreshOnStartSetting, "1");
  if (!options_.pac_url.empty())
    settings_->SetOverride(kConfiguredScriptUrlSetting, options_.pac_url);
  if (!options_.discovery.empty())
    settings_->SetOverride(kDiscoveryMethodSetting, options_.discovery);
  if (!options_.my_ip.empty()) settings_->SetOverride(kMyIpAddressSetting, options_.my_ip);
  if (!options_.engine_isolation.empty()) {
    settings_->SetOverride(kEngineIsolationSetting, options_.engine_isolation);
  }
  if (options_.engine_threads >= 0) {
    settings_->SetOverride(kEngineThreadsSetting, std::to_string(options_.engine_threads));
  }
  settings_->SetOverride(kMaxScriptBytesSetting, std::to_string(options_.max_script_bytes));
  const std::pair<const char*, int64_t> limits[] = {
      {kEvaluationTimeLimitSetting, options_.evaluation_time_limit_ms},
      {kEvaluationHeapLimitSetting, options_.evaluation_heap_limit_mib},
      {kEvaluationMemoryGrowthLimitSetting, options_.evaluation_memory_growth_limit_mib},
  };
  for (const auto& [key, value] : limits) {
    if (value >= 0) settings_->SetOverride(key, std::to_string(value));
  }
  return true;
}

// Started as the module will want its first worker (EngineWorkerArguments), unless the
// settings keep evaluation out of worker processes. A guess that turns out wrong costs the
// worker's start only: the module takes no worker started otherwise than it would.
void Host::Impl::StartWorkerAhead(const std::string& module_folder) {
  const std::string isolation = SettingText(settings_.Get(), kEngineIsolationSetting);
  if (isolation == kEngineIsolationThread ||
      SettingText(settings_.Get(), kEngineThreadsSetting) == "0") {
    return;
  }
  // As the module reads the setting; read otherwise, the worker started ahead would only be
  // refused (the module starts its own).
  unsigned heap_mib = HeapLimitMibOf(SettingText(settings_.Get(), kEvaluationHeapLimitSetting));
  if (heap_mib == 0) heap_mib = kDefaultHeapLimitMib;
  std::string ignored;
  (void)engine_workers_->Start(module_folder + "/" + kEngineWorkerProgram,
                               EngineWorkerArguments(heap_mib), &ignored);
}

bool Host::Impl::StartOnLoop(std::string* error) {
  root_ = MakeCounted<EmbeddedRoot>();
  if (options_.log_stream || options_.log_observer) {
    log_ = MakeCounted<LogWriter>(options_.log_stream);
    log_->SetObserver(options_.log_observer);
    if (!settings_problem_.empty()) log_->Line(4, settings_problem_);
  }
  desktop_answers_ =
      ApplyDesktopProxySettings(!options_.pac_url.empty(), settings_.Get(), log_.Get());
  RegisterServices();
  RegisterClasses();

  ComPtr<PluginComponent> component;
  if (Failed(module_.CreateResolver(component.Put())) || !component) {
    *error = "the signpost module could not create a resolver";
    return false;
  }
  if (Failed(component.As(&resolver_)) || Failed(component->Initialize(root_.Get()))) {
    *error = "the resolver could not be initialised";
    return false;
  }
  (void)component.As(&stopper_);
  listener_ = MakeCounted<ListenerBridge>(&on_acquisition_);
  (void)resolver_->AddListener(listener_.Get());
  return true;
}

void Host::Impl::RegisterServices() {
  timers_ = MakeCounted<TimerService>(&loop_);
  adapters_ = MakeCounted<AdapterList>(loop_.loop(), options_.network_change_debounce_ms);
  network_ = MakeCounted<NetworkService>(loop_.loop());
  factory_ = MakeCounted<ServiceFactory>();
  workers_ = MakeCounted<WorkerPool>(loop_.loop());
  TransferLimits limits;
  limits.connect_timeout_ms = options_.connect_timeout_ms;
  limits.total_timeout_ms = options_.transfer_timeout_ms;
  limits.max_body_bytes = options_.max_script_bytes;
  curl_ = std::make_unique<CurlDriver>(loop_.loop(), limits);
  curl_->SetFailureObserver([this](const std::string& url, const std::string& why) {
    if (log_) log_->Line(4, "transfer of " + url + " failed: " + why);
    if (transfer_failures_.size() >= kRememberedTransferFailures) transfer_failures_.clear();
    transfer_failures_[url] = why;
  });
  transfers_ = MakeCounted<TransferDirectory>(&loop_, curl_.get());
  root_->AddService(HostSettings::kIid, static_cast<HostSettings*>(settings_.Get()));
  root_->AddService(HostTimer::kIid, timers_.Get());
  root_->AddService(HostFactory::kIid, factory_.Get());
  root_->AddService(HostNetwork::kIid, network_.Get());
  root_->AddService(HostAdapterList::kIid, adapters_.Get());
  root_->AddService(HostTransferDirectory::kIid, transfers_.Get());
  root_->AddService(HostEngineWorkers::kIid, engine_workers_.Get());
  if (log_) root_->AddService(HostLog::kIid, log_.Get());
}

void Host::Impl::RegisterClasses() {
  factory_->Register(kClassHostValue,
                     [](void** out) { return MakeInto<HostValueImpl, HostValue>(out); });
  factory_->Register(kClassHostPropertyBag,
                     [](void** out) { return MakeInto<PropertyBagImpl, HostPropertyBag>(out); });
  factory_->Register(kClassTransferRequest, [](void** out) {
    return MakeInto<TransferRequest, HostTransferRequest>(out);
  });
  factory_->Register(kClassHostLock, [](void** out) { return MakeInto<MutexLock, HostLock>(out); });
  factory_->Register(kClassHostEvent,
                     [](void** out) { return MakeInto<ManualResetEvent, HostEvent>(out); });
  HostWorker* workers = workers_.Get();  // the factory lives no longer than the pool
  factory_->Register(kClassHostWorker, [workers](void** out) {
    workers->AddRef();
    *out = workers;
    return S_OK;
  });
}

bool Host::Impl::Prepare(const std::string& url, const std::string& host,
                         std::function<void(Answer)> done, Prepared* prepared) {
  // The script gets the URL and its host as a browser would hand them over.
  std::string error;
  std::optional<BrowserUrl> parsed = BrowserUrl::Parse(url, &error);
  if (!parsed) {
    done(FailedAnswer("not a URL (" + error + "): " + url));
    return false;
  }
  std::string name = host.empty() ? parsed->host() : host;
  if (desktop_answers_.mode != DesktopProxy::Mode::kUnset) {
    Answer answer;
    answer.status = AnswerStatus::kAnswered;
    answer.proxy = desktop_answers_.manual.AnswerFor(url, name);
    answer.source = ScriptSource::kDesktop;
    if (!loop_.Post([done, answer] { done(answer); })) {
      done(FailedAnswer("the host has shut down"));
    }
    return false;
  }
  prepared->seen = parsed->ForScript(options_.pass_full_urls);
  prepared->name = std::move(name);
  prepared->done = std::move(done);
  return true;
}

void Host::Impl::ResolveOnLoop(Prepared& request) {
  auto sink = MakeCounted<AnswerSink>(
      std::move(request.done),
      [this](int32_t origin, const std::string& url) { return NoScriptText(origin, url); });
  if (!resolver_) return sink->Fail("the host has shut down");
  HResult hr = resolver_->ResolveProxy(sink.Get(), request.seen.c_str(), request.name.c_str());
  if (hr == E_FAIL) sink->Fail("no usable network adapter or cache folder for the resolver");
}

void Host::Impl::ResolveAsync(const std::string& url, const std::string& host,
                              std::function<void(Answer)> done) {
  std::vector<ResolveRequest> one;
  one.push_back({url, host, std::move(done)});
  ResolveAllAsync(std::move(one));
}

void Host::Impl::ResolveAllAsync(std::vector<ResolveRequest> requests) {
  auto prepared = std::make_shared<std::vector<Prepared>>();
  prepared->reserve(requests.size());
  for (ResolveRequest& request : requests) {
    Prepared next;
    if (Prepare(request.url, request.host, std::move(request.done), &next)) {
      prepared->push_back(std::move(next));
    }
  }
  if (prepared->empty()) return;
  if (!loop_.Post([this, prepared] {
        for (Prepared& request : *prepared) ResolveOnLoop(request);
      })) {
    for (Prepared& request : *prepared) request.done(FailedAnswer("the host has shut down"));
  }
}

Answer Host::Impl::Resolve(const std::string& url, const std::string& host) {
  if (loop_.IsLoopThread()) {
    return FailedAnswer("Resolve would block the host's thread; use ResolveAsync");
  }
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  ResolveAsync(url, host, [answer](Answer a) { answer->set_value(std::move(a)); });
  return future.get();
}

std::string Host::Impl::NoScriptText(int32_t origin, const std::string& url) const {
  switch (origin) {
    case kNoScriptNoLocation:
      return "discovery found no script URL";
    case kNoScriptHeldOff:
      return "discovery found no script URL less than 12 hours ago (--refresh tries now)";
    case kNoScriptDownloadFailed: {
      auto failure = transfer_failures_.find(url);
      return failure != transfer_failures_.end() ? failure->second : "the download failed";
    }
    case kNoScriptTimedOut:
      return url.empty() ? "discovery did not finish in time"
                         : "the download did not finish in time";
    default:
      return "none is configured or found";
  }
}

void Host::Impl::SetAcquisitionListener(std::function<void(AcquisitionEvent)> listener) {
  loop_.Call([&] { on_acquisition_ = std::move(listener); });
}

// From one of the host's own callbacks the teardown cannot run at once (the module is
// somewhere below on the stack) nor be waited for: it runs as soon as the callback returns
// to the loop, which then ends. Other threads wait for it; a shutdown already under way on
// the loop is waited for too.
void Host::Impl::Shutdown() {
  if (loop_.IsLoopThread()) {
    if (open_.exchange(false)) {
      StopEvaluations();
      (void)loop_.Post([this] { StopOnLoop(); });
      loop_.RequestStop();
    }
    return;
  }
  std::lock_guard<std::mutex> lock(shutdown_mutex_);
  if (open_.exchange(false)) {
    StopEvaluations();
    loop_.Call([&] { StopOnLoop(); });
  }
  loop_.Stop();
  RemoveTemporaryCache();
}

void Host::Impl::RemoveTemporaryCache() {
  if (!temporary_cache_) return;
  RemoveFlatFolder(cache_dir_);
  temporary_cache_ = false;
}

// An evaluation on the loop thread (no engine threads) is stopped first, so that the loop
// gets to the teardown however long the script would have run. Only the shutdown that
// closed the host calls this, before the teardown releases the resolver.
void Host::Impl::StopEvaluations() {
  if (stopper_) (void)stopper_->StopEvaluations();
}

void Host::Impl::Destroy(std::unique_ptr<Impl> impl) {
  if (!impl || !impl->loop_.IsLoopThread()) return;  // the destructor shuts down and waits
  impl->Shutdown();
  // Destroyed on the loop thread once its loop has ended, when nothing of it is in use.
  Impl* last = impl.release();
  last->loop_.RunWhenEnded([last] { delete last; });
}

void Host::Impl::StopOnLoop() {
  if (resolver_) {
    if (listener_) (void)resolver_->RemoveListener(listener_.Get());
    (void)resolver_->Shutdown();
  }
  resolver_ = nullptr;
  stopper_ = nullptr;
  listener_ = nullptr;
  if (adapters_) adapters_->Close();
  if (timers_) timers_->CancelAll();
  if (root_) root_->ClearServices();
  root_ = nullptr;
  transfers_ = nullptr;
  curl_.reset();
  settings_ = nullptr;
  log_ = nullptr;
  timers_ = nullptr;
  adapters_ = nullptr;
  network_ = nullptr;
  factory_ = nullptr;
  workers_ = nullptr;
  engine_workers_ = nullptr;
}

}  // namespace signpost
