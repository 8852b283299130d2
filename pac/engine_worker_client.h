#pragma once
// EngineWorkerClient: one engine worker process (signpost-engine-worker) as one thread of an
// EvaluationPool drives it. The worker holds the engine; this side holds everything else.
//
// Evaluate sends one request (the script's text only the first time this worker sees it),
// answers the worker's name questions through the pool's Names while it runs, and waits for
// its outcome no longer than the request's time limit and a short grace. A worker past that,
// one that dies, or one that sends anything malformed, is killed; that request alone fails,
// with an error that names the bound, and the next request starts a fresh worker. Nothing the
// worker sends is trusted: every message is bounded and checked.
//
// Threads: the pool thread that owns the client calls everything but Kill, which any thread
// may call (the pool's Stop, to end running evaluations at once).

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "pac/evaluation_pool.h"
#include "pac/worker_channel.h"
#include "platform/worker_process.h"

namespace signpost {

class EngineWorkerClient {
 public:
  // What the time limit grants a worker beyond itself: its own interrupt stops the script
  // at the limit and answers within this.
  static constexpr std::chrono::milliseconds kGrace{200};

  explicit EngineWorkerClient(WorkerLaunch launch) : launch_(std::move(launch)) {}
  // A worker still there is killed and, unless killed for good without waiting
  // (WorkerLaunch::wait_for_killed), reaped.
  ~EngineWorkerClient();
  EngineWorkerClient(const EngineWorkerClient&) = delete;
  EngineWorkerClient& operator=(const EngineWorkerClient&) = delete;

  // Starts a worker unless one runs, so that it is warm by the first request. False, with
  // the reason, when it cannot be started.
  bool EnsureStarted(std::string* error);
  EvaluationOutcome Evaluate(const EvaluationJob& job, EvaluationPool::Names* names);
  // SIGKILL to the worker, for good: the evaluation that runs fails at once, and no worker
  // is started again.
  void Kill() {
    killed_.store(true);
    process_.Kill();
  }
  pid_t pid() const { return process_.pid(); }

 private:
  // *killed_idle: the worker was killed (SIGKILL) before it answered anything of this
  // request, after it had served others: it died idle, and the request may go again.
  EvaluationOutcome EvaluateOnce(const EvaluationJob& job, EvaluationPool::Names* names,
                                 bool* killed_idle);
  // Kills and reaps the worker, gives its wait status, and forgets what it was sent.
  int Discard();
  bool Alive();
  bool Answer(const std::string& payload, EvaluationPool::Names* names);

  const WorkerLaunch launch_;
  WorkerProcess process_;
  WorkerChannel channel_;
  // The script the worker holds, kept alive so that its address names only it.
  std::shared_ptr<const std::string> sent_script_;
  uint64_t sent_id_ = 0;
  // The worker has answered a request.
  bool served_ = false;
  // The worker said it was set up and sandboxed.
  bool ready_ = false;
  std::atomic<bool> killed_{false};
};

}  // namespace signpost
