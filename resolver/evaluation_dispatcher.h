#pragma once
// EvaluationDispatcher: runs the PAC script for the resolver's requests and answers them in
// their turn. A request is answered "DIRECT" without an engine when there is no script (or
// a keyword-gated one finds no streaming scheme in it); otherwise its evaluation runs on
// the host's thread during the call (EngineThreads 0), or on the engine threads of an
// EvaluationPool, whose outcomes come back to the host's thread through an
// EvaluationHandBack. AnswerOrder keeps each sink's answers in the order of its requests
// and each drain's in arrival order.
//
// Engines: one per evaluation on the host's thread, owned by the call that runs it and
// destroyed once its evaluation has returned; the pool owns the engine threads' own.
//
// Threads: the host's, except Stop (any thread) and the natives' name operations (the
// engine threads too). Only those, and the hand-back, are guarded.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "host/com_ptr.h"
#include "host/host_engine_workers.h"
#include "host/host_services.h"
#include "host/resolver_interfaces.h"
#include "pac/engine_limits.h"
#include "pac/engine_owner.h"
#include "pac/evaluation_pool.h"
#include "resolver/answer_order.h"
#include "resolver/evaluation_hand_back.h"
#include "resolver/script_acquisition.h"
#include "resolver/script_state.h"
#include "resolver/sockets_names.h"

namespace signpost {

class EngineThreadContext;
class ScriptEngineHost;

class EvaluationDispatcher final : public EngineOwner {
 public:
  // `acquisition` gives the script in hand; it belongs to `resolver`, which owns both and
  // is held across each delivery of the engine threads' outcomes.
  EvaluationDispatcher(ScriptAcquisition* acquisition, Unknown* resolver);
  ~EvaluationDispatcher();
  EvaluationDispatcher(const EvaluationDispatcher&) = delete;
  EvaluationDispatcher& operator=(const EvaluationDispatcher&) = delete;

  // Initialize: the log, this resolver's engine bounds and fixed local address, and the
  // engine threads the EngineThreads setting asks for (none when the pool cannot start).
  // The first engine worker is the one the host started ahead, when it did.
  void Start(HostSettings* settings, HostTimer* timer, ComPtr<HostLog> log,
             const EngineLimits& limits, std::optional<std::string> fixed_local_address,
             ComPtr<HostEngineWorkers> started_workers = nullptr);
  // Teardown: running evaluations' sinks released unanswered, the engine threads ended,
  // then the name operations given back.
  void Shutdown();

  // Answers `sink`'s request now or later; whether it has been answered already. `batch`
  // is the drain of the pending queue it belongs to (AnswerOrder::kNoBatch: none).
  bool Evaluate(ResultSink* sink, const char* url, const char* host, RequestKind kind,
                uint64_t batch);
  // From the hand-back's timer, on the host's thread: answers the evaluations that have
  // finished on the engine threads, each as its turn comes.
  void DeliverFinished();
  // ResolverStop, any thread: every evaluation from now on, and the one running on the
  // host's thread, ends as "stopped".
  void Stop();

  // EngineOwner: the evaluation on the host's thread ended; its sink is answered.
  void EvaluationDone(ScriptEngineHost* engine, const char* result) override;
  // EngineOwner: the DNS natives' name operations, through the process-wide sockets
  // library, acquired on first use and released at Shutdown.
  HResult GetLocalHostNameForNatives(char* buffer, int32_t size) override;
  HResult LookupHostForNatives(const char* name, const struct hostent** entry) override;
  HResult LookupAddressListForNatives(const char* name, std::string* list) override;
  // EngineOwner: alert's text becomes a log line with the request's host.
  void OnAlert(ScriptEngineHost* engine, const char* text) override;
  // EngineOwner: the MyIpAddress setting, when it holds an address.
  std::optional<std::string> FixedLocalAddressForNatives() override { return fixed_local_address_; }

  // Evaluations running or waiting for their turn.
  size_t evaluation_count() const { return evaluations_.size() + order_.size(); }
  size_t thread_count() const { return pool_ ? pool_->thread_count() : 0; }
  // Blocks until every evaluation handed to the engine threads but at most `running` has
  // finished and been handed back.
  void WaitForEngineThreadsForTesting(size_t running);

 private:
  bool AnswerDirect(ResultSink* sink, const char* host, uint64_t batch);
  void EvaluateHere(ResultSink* sink, const char* url, const char* host, RequestKind kind);
  void Dispatch(ResultSink* sink, const char* url, const char* host, RequestKind kind,
                uint64_t batch);
  void DeliverReady();
  void Deliver(AnswerOrder::Answer answer);
  // Where the request's answer comes from, to the sink's AnswerOriginSink if it has one.
  void ReportOrigin(ResultSink* sink);
  // A failed evaluation's error: a log line, and the sink's ScriptErrorSink if it has one.
  void ReportScriptError(const ScriptError* error, const char* host, ResultSink* sink);
  void StopEngineThreads();

  ScriptAcquisition* acquisition_;
  Unknown* resolver_;
  ComPtr<HostLog> log_;
  EngineLimits limits_ = GetEngineLimits();
  std::optional<std::string> fixed_local_address_;
  // The natives' name operations, from the host's thread and the engine threads.
  SocketsNames names_;
  // The sink of the evaluation running on the host's thread, until its EvaluationDone.
  std::unordered_map<ScriptEngineHost*, ComPtr<ResultSink>> evaluations_;
  // The flag every evaluation on the host's thread watches, and the context of the one
  // running there now (null between evaluations), guarded by stop_mutex_.
  std::atomic<bool> stopped_{false};
  std::mutex stop_mutex_;
  EngineThreadContext* evaluating_in_ = nullptr;
  // The engine threads, null when scripts run on the host's thread; their finished
  // outcomes come back through hand_back_ and wait in order_ for their turn.
  std::unique_ptr<EvaluationPool> pool_;
  ComPtr<EvaluationHandBack> hand_back_;
  AnswerOrder order_;
};

}  // namespace signpost
