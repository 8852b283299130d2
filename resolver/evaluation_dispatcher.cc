// Evaluations and answers: "DIRECT" without a script, the script run on the host's thread or
// handed to the evaluation pool, the outcomes taken back on the host's thread, and each
// answer given as its turn comes.

#include "resolver/evaluation_dispatcher.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pac/engine_thread_context.h"
#include "pac/script_engine_host.h"
#include "platform/dynamic_library.h"
#include "platform/worker_process.h"
#include "resolver/call_script.h"
#include "resolver/resolver_log.h"
#include "resolver/resolver_settings.h"

namespace signpost {
namespace {

constexpr char kDirectResult[] = "DIRECT";
// More threads than this never pay: they only add engine contexts to keep in memory.
constexpr size_t kMaxEngineThreads = 64;

// The EngineThreads setting: a decimal count, else the pool's default.
size_t EngineThreadsWanted(HostSettings* settings) {
  const std::optional<uint64_t> count = ReadSettingCount(settings, kEngineThreadsSetting, 6);
  if (!count) return EvaluationPool::DefaultThreadCount();
  return static_cast<size_t>(std::min<uint64_t>(*count, kMaxEngineThreads));
}

// The worker processes' launch, unless the EngineIsolation setting keeps evaluation in this
// process.
// A worker the host started ahead (HostEngineWorkers) is taken before one is started.
std::optional<WorkerLaunch> WorkerLaunchFor(HostSettings* settings, const EngineLimits& limits,
                                            ComPtr<HostEngineWorkers> started) {
  const std::optional<std::string> isolation = ReadSettingText(settings, kEngineIsolationSetting);
  if (isolation && *isolation == kEngineIsolationThread) return std::nullopt;
  WorkerLaunch launch;
  launch.program = FolderOfThisModule() + kEngineWorkerProgram;
  launch.heap_bytes = limits.gc_heap_bytes;
  if (started) {
    launch.wait_for_killed = started->WaitForKilledWorkers() != S_FALSE;
    launch.take_started = [started](const std::string& program,
                                    const std::vector<std::string>& arguments, pid_t* pid,
                                    int* channel_fd) {
      std::vector<const char*> texts;
      for (const std::string& argument : arguments) texts.push_back(argument.c_str());
      int32_t taken_pid = 0;
      int32_t taken_fd = -1;
      if (Failed(started->Take(program.c_str(), texts.data(), static_cast<uint32_t>(texts.size()),
                               &taken_pid, &taken_fd))) {
        return false;
      }
      *pid = taken_pid;
      *channel_fd = taken_fd;
      return true;
    };
  }
  return launch;
}

}  // namespace

EvaluationDispatcher::EvaluationDispatcher(ScriptAcquisition* acquisition, Unknown* resolver)
    : acquisition_(acquisition), resolver_(resolver) {
  assert(acquisition_ && resolver_);
}

EvaluationDispatcher::~EvaluationDispatcher() { Shutdown(); }

void EvaluationDispatcher::Start(HostSettings* settings, HostTimer* timer, ComPtr<HostLog> log,
                                 const EngineLimits& limits,
                                 std::optional<std::string> fixed_local_address,
                                 ComPtr<HostEngineWorkers> started_workers) {
  log_ = std::move(log);
  limits_ = limits;
  fixed_local_address_ = std::move(fixed_local_address);
  if (pool_ || !settings || !timer) return;
  const size_t threads = EngineThreadsWanted(settings);
  if (threads == 0) return;
  auto pool = std::make_unique<EvaluationPool>(
      threads, &names_, WorkerLaunchFor(settings, limits_, std::move(started_workers)));
  // Without threads, scripts run on the host's thread as each request comes.
  if (!pool->Start()) return;
  hand_back_ = MakeCounted<EvaluationHandBack>(this, resolver_, timer);
  pool_ = std::move(pool);
}

void EvaluationDispatcher::Shutdown() {
  std::unordered_map<ScriptEngineHost*, ComPtr<ResultSink>> evaluations;
  evaluations.swap(evaluations_);
  evaluations.clear();
  // The engine threads end before the name operations they may be using are given back.
  StopEngineThreads();
  names_.Release();
  log_ = nullptr;
}

void EvaluationDispatcher::StopEngineThreads() {
  // Outcomes that still arrive are dropped from here on; the threads finish what runs.
  if (hand_back_) {
    ComPtr<EvaluationHandBack> hand_back = std::move(hand_back_);
    hand_back->Detach();
  }
  if (pool_) {
    std::unique_ptr<EvaluationPool> pool = std::move(pool_);
    pool->Stop();
  }
  order_.Clear();
}

void EvaluationDispatcher::Stop() {
  std::lock_guard<std::mutex> lock(stop_mutex_);
  stopped_.store(true);
  if (evaluating_in_) evaluating_in_->Interrupt();
}

bool EvaluationDispatcher::Evaluate(ResultSink* sink, const char* url, const char* host,
                                    RequestKind kind, uint64_t batch) {
  ReportOrigin(sink);
  if (!acquisition_->script() ||
      (kind == RequestKind::KeywordGated && acquisition_->direct_only())) {
    return AnswerDirect(sink, host, batch);
  }
  if (pool_) {
    Dispatch(sink, url, host, kind, batch);
    return false;
  }
  EvaluateHere(sink, url, host, kind);
  return true;
}

bool EvaluationDispatcher::AnswerDirect(ResultSink* sink, const char* host, uint64_t batch) {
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

// The script runs during the call, and the sink is answered before it returns. The engine
// lives in this frame: it is destroyed after its evaluation has returned, even when the
// sink shut the resolver down meanwhile.
void EvaluationDispatcher::EvaluateHere(ResultSink* sink, const char* url, const char* host,
                                        RequestKind kind) {
  // The URL and host reach FindProxyForURL as values; the script's compiled form is kept.
  const std::string url_form = ScriptUrlForm(kind, url);
  const std::string script = *acquisition_->script();
  auto engine = std::make_unique<ScriptEngineHost>(this, limits_);
  evaluations_[engine.get()] = ComPtr<ResultSink>(sink);
  engine->SetStopFlag(&stopped_);
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    evaluating_in_ = engine->context();  // cleared by EvaluationDone
  }
  const HResult evaluated =
      engine->EvaluateRequest(script.c_str(), url_form.c_str(), host ? host : "");
  if (evaluated == E_ENGINE_NOT_READY) {
    // The engine could not be set up and EvaluationDone never ran: answer as for a script
    // that captured nothing rather than leave the request unanswered until teardown.
    EvaluationDone(engine.get(), nullptr);
  }
  assert(evaluations_.find(engine.get()) == evaluations_.end() && "the sink has been answered");
}

void EvaluationDispatcher::EvaluationDone(ScriptEngineHost* engine, const char* result) {
  {
    std::lock_guard<std::mutex> lock(stop_mutex_);
    evaluating_in_ = nullptr;
  }
  // The entry goes before the sink is called, so that a sink which shuts the resolver down
  // finds no evaluation of it left to release.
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
}

void EvaluationDispatcher::Dispatch(ResultSink* sink, const char* url, const char* host,
                                    RequestKind kind, uint64_t batch) {
  const AnswerOrder::Ticket ticket = order_.Enter(sink, batch, host ? host : "");
  EvaluationJob job{acquisition_->SharedScript(), ScriptUrlForm(kind, url), host ? host : "",
                    limits_, fixed_local_address_};
  ComPtr<EvaluationHandBack> hand_back = hand_back_;
  const bool queued = pool_->Submit(std::move(job), [hand_back, ticket](EvaluationOutcome outcome) {
    hand_back->Add(ticket, std::move(outcome));
  });
  if (queued) return;
  // As for an engine that could not be set up: the request is answered without a result.
  order_.Finish(ticket, std::nullopt);
  DeliverReady();
}

void EvaluationDispatcher::DeliverFinished() {
  if (!hand_back_) return;
  for (EvaluationHandBack::Finished& finished : hand_back_->TakeAll()) {
    EvaluationOutcome& outcome = finished.second;
    order_.Finish(finished.first, std::move(outcome.result), std::move(outcome.error),
                  std::move(outcome.alerts));
  }
  DeliverReady();
}

void EvaluationDispatcher::DeliverReady() {
  // A sink may make requests, or shut the resolver down, from its OnResult; what is ready
  // is taken one at a time so that either finds the order consistent.
  while (std::optional<AnswerOrder::Answer> answer = order_.TakeReady()) {
    Deliver(std::move(*answer));
  }
}

void EvaluationDispatcher::Deliver(AnswerOrder::Answer answer) {
  for (const std::string& text : answer.alerts) {
    WriteLogLine(log_.Get(), kLogAlert, answer.host.c_str(), text.c_str());
  }
  if (answer.error) ReportScriptError(&*answer.error, answer.host.c_str(), answer.sink.Get());
  const char* result = answer.result ? answer.result->c_str() : nullptr;
  if (result) WriteLogLine(log_.Get(), kLogResult, result);
  (void)answer.sink->OnResult(S_OK, result);
}

void EvaluationDispatcher::ReportOrigin(ResultSink* sink) {
  ComPtr<AnswerOriginSink> origins;
  if (Failed(sink->QueryInterface(AnswerOriginSink::kIid, origins.PutVoid()))) return;
  const std::optional<std::string>& url = acquisition_->answer_origin_url();
  (void)origins->OnAnswerOrigin(acquisition_->answer_origin(),
                                url && !url->empty() ? url->c_str() : nullptr);
}

void EvaluationDispatcher::ReportScriptError(const ScriptError* error, const char* host,
                                             ResultSink* sink) {
  if (!error) return;
  // Lines past the script are the call statement the resolver put behind it.
  const std::optional<std::string>& script = acquisition_->script();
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

void EvaluationDispatcher::OnAlert(ScriptEngineHost* engine, const char* text) {
  WriteLogLine(log_.Get(), kLogAlert, engine->request_host(), text ? text : "");
}

HResult EvaluationDispatcher::GetLocalHostNameForNatives(char* buffer, int32_t size) {
  return names_.GetLocalHostName(buffer, size);
}

HResult EvaluationDispatcher::LookupHostForNatives(const char* name, const struct hostent** entry) {
  return names_.LookupHost(name, entry);
}

HResult EvaluationDispatcher::LookupAddressListForNatives(const char* name, std::string* list) {
  return names_.LookupAddressList(name, list);
}

void EvaluationDispatcher::WaitForEngineThreadsForTesting(size_t running) {
  if (pool_) pool_->WaitUntilRunningAtMost(running);
}

}  // namespace signpost
