// The resolver's engine threads: handing requests to the evaluation pool, taking the
// finished outcomes back on the host's thread, and answering each as its turn comes.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/dynamic_library.h"
#include "platform/worker_process.h"
#include "resolver/call_script.h"
#include "resolver/proxy_resolver.h"
#include "resolver/resolver_log.h"
#include "resolver/resolver_settings.h"

namespace signpost {
namespace {

// More threads than this never pay: they only add engine contexts to keep in memory.
constexpr size_t kMaxEngineThreads = 64;
// The worker program, beside the module.
constexpr char kEngineWorkerProgram[] = "signpost-engine-worker";

// The EngineThreads setting: a decimal count, else the pool's default.
size_t EngineThreadsWanted(HostSettings* settings) {
  const std::optional<uint64_t> count = ReadSettingCount(settings, kEngineThreadsSetting, 6);
  if (!count) return EvaluationPool::DefaultThreadCount();
  return static_cast<size_t>(std::min<uint64_t>(*count, kMaxEngineThreads));
}

// The worker processes' launch, unless the EngineIsolation setting keeps evaluation in this
// process.
std::optional<WorkerLaunch> WorkerLaunchFor(HostSettings* settings, const EngineLimits& limits) {
  const std::optional<std::string> isolation = ReadSettingText(settings, kEngineIsolationSetting);
  if (isolation && *isolation == kEngineIsolationThread) return std::nullopt;
  WorkerLaunch launch;
  launch.program = FolderOfThisModule() + kEngineWorkerProgram;
  launch.heap_bytes = limits.gc_heap_bytes;
  return launch;
}

}  // namespace

void ProxyResolver::StartEngineThreads() {
  if (pool_ || !settings_ || !timer_) return;
  const size_t threads = EngineThreadsWanted(settings_.Get());
  if (threads == 0) return;
  auto pool =
      std::make_unique<EvaluationPool>(threads, &names_, WorkerLaunchFor(settings_.Get(), limits_));
  // Without threads, scripts run on the host's thread as each request comes.
  if (!pool->Start()) return;
  hand_back_ = ComPtr<EvaluationHandBack>(new EvaluationHandBack(this, timer_.Get()));
  pool_ = std::move(pool);
}

void ProxyResolver::StopEngineThreads() {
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

void ProxyResolver::Dispatch(ResultSink* sink, const char* url, const char* host, RequestKind kind,
                             uint64_t batch) {
  const AnswerOrder::Ticket ticket = order_.Enter(sink, batch, host ? host : "");
  EvaluationJob job{acquisition_.SharedScript(), ScriptUrlForm(kind, url), host ? host : "",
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

void ProxyResolver::DeliverFinished() {
  if (!hand_back_) return;
  for (EvaluationHandBack::Finished& finished : hand_back_->TakeAll()) {
    EvaluationOutcome& outcome = finished.second;
    order_.Finish(finished.first, std::move(outcome.result), std::move(outcome.error),
                  std::move(outcome.alerts));
  }
  DeliverReady();
}

void ProxyResolver::DeliverReady() {
  // A sink may make requests, or shut the resolver down, from its OnResult; what is ready
  // is taken one at a time so that either finds the order consistent.
  while (std::optional<AnswerOrder::Answer> answer = order_.TakeReady()) {
    Deliver(std::move(*answer));
  }
}

void ProxyResolver::Deliver(AnswerOrder::Answer answer) {
  for (const std::string& text : answer.alerts) {
    WriteLogLine(log_.Get(), kLogAlert, answer.host.c_str(), text.c_str());
  }
  if (answer.error) ReportScriptError(&*answer.error, answer.host.c_str(), answer.sink.Get());
  const char* result = answer.result ? answer.result->c_str() : nullptr;
  if (result) WriteLogLine(log_.Get(), kLogResult, result);
  (void)answer.sink->OnResult(S_OK, result);
}

void ProxyResolver::WaitForEngineThreadsForTesting(size_t running) {
  if (pool_) pool_->WaitUntilRunningAtMost(running);
}

}  // namespace signpost
