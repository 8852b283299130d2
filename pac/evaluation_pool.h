#pragma once
// EvaluationPool: a few engine threads that answer PAC requests side by side.
//
// Each thread has its own engine context (EngineThreadContext, made on its first evaluation)
// and keeps the compiled form of the scripts it ran (CompiledScriptCache), so a request costs
// a fresh global, an instance of the kept code and the call of FindProxyForURL; nothing one
// evaluation leaves in its global is seen by the next. A job runs on whichever thread is
// free, so jobs may finish in another order than they were submitted, and a job that waits
// on a slow name lookup holds only its own thread.
//
// Isolation: by default each thread evaluates in its own engine context in this process.
// Given a WorkerLaunch, each thread instead drives one sandboxed worker process
// (EngineWorkerClient), started with the thread so that it is warm by the first request:
// the thread sends the job, answers the worker's name questions through Names, and hands
// on the outcome. A worker past its request's time limit, or one that dies or runs out of
// memory, costs that request alone; the thread starts a new worker for the next.
//
// Threads: Submit from any thread; each job's completion runs on the engine thread that ran
// it, and must not block for long. Stop (and the destructor) drops the jobs not yet started
// without calling their completions, stops the scripts that run (as a bound would: they
// fail; workers are killed) and waits for their threads.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/spin_wait.h"
#include "host/status.h"
#include "pac/engine_limits.h"
#include "pac/script_error.h"

struct hostent;

namespace signpost {

class EngineThreadContext;

// One request: the PAC script (shared, never changed while jobs hold it), the URL and host
// its FindProxyForURL is called with, and the settings of the resolver that asks: its
// bounds and the address its host fixed for myIpAddress.
struct EvaluationJob {
  std::shared_ptr<const std::string> script;
  std::string url;
  std::string host;
  EngineLimits limits = GetEngineLimits();
  std::optional<std::string> fixed_local_address;
};

// What one evaluation gave: the status of ScriptEngineHost::EvaluateRequest, the captured
// text (none when the script gave none), why it failed, and the texts it passed to alert,
// in order.
struct EvaluationOutcome {
  HResult status = E_FAIL;
  std::optional<std::string> result;
  std::optional<ScriptError> error;
  std::vector<std::string> alerts;
  // The worker answered from a snapshot of the script's top level, in a child of its own.
  // For tests and the benchmarks.
  bool from_snapshot = false;
};

// Where a pool's workers come from: the worker program and the engine heap each gets.
struct WorkerLaunch {
  std::string program;
  size_t heap_bytes = size_t{64} << 20;
  // Hands over a worker started as (program, arguments) by someone else, once: true with its
  // process id and socket, then the client's. Empty, or false, and the client starts one.
  std::function<bool(const std::string& program, const std::vector<std::string>& arguments,
                     pid_t* pid, int* channel_fd)>
      take_started;
  // Whether a worker killed for the pool's stop is waited for (reaped) before the stop ends;
  // false for a process that ends right after, whose exit leaves the reaping to the system.
  bool wait_for_killed = true;
};

class EngineWorkerClient;

class EvaluationPool {
 public:
  // The DNS natives' name operations, as EngineOwner declares them. Called on every engine
  // thread at once: implementations must be thread-safe.
  class Names {
   public:
    virtual HResult GetLocalHostName(char* buffer, int32_t size) = 0;
    virtual HResult LookupHost(const char* name, const struct hostent** entry) = 0;
    virtual HResult LookupAddressList(const char* name, std::string* list) = 0;

   protected:
    ~Names() = default;
  };

  using Done = std::function<void(EvaluationOutcome outcome)>;

  // The threads a pool may run when nothing says otherwise: one per two cores (an engine
  // thread and its worker process are both busy while a request runs), at least two where
  // there are two cores, at most eight.
  static size_t DefaultThreadCount();

  // `names` is not owned and must outlive the pool. Threads start with Start; with a
  // launch, each runs its evaluations in a worker process.
  EvaluationPool(size_t threads, Names* names, std::optional<WorkerLaunch> launch = std::nullopt);
  ~EvaluationPool();
  EvaluationPool(const EvaluationPool&) = delete;
  EvaluationPool& operator=(const EvaluationPool&) = delete;

  // Starts the first thread; false when it could not be started (the pool is then
  // stopped). The others start as work arrives that finds every thread busy, up to the
  // count the pool was made with: a run that asks one question starts one engine (and one
  // worker), a busy one all of them.
  bool Start();
  // Queues the job; done runs on an engine thread once it has been evaluated. False (done
  // is dropped uncalled) when the pool is not running.
  bool Submit(EvaluationJob job, Done done);
  // Drops the queued jobs, stops the running ones' scripts and waits for their threads;
  // afterwards Submit refuses. Idempotent.
  void Stop();

  // The threads the pool may run at once; 0 when it could not start.
  size_t thread_count() const { return started_ ? wanted_ : 0; }
  // Blocks until no job waits and at most `running` jobs are being evaluated: every other
  // submitted job has been evaluated and its completion has returned. For tests, which must
  // not sleep to let jobs finish; 0 waits until the pool is idle.
  void WaitUntilRunningAtMost(size_t running);
  bool isolated() const { return launch_.has_value(); }
  // The worker processes running now, for tests.
  std::vector<pid_t> WorkerPidsForTesting();

 private:
  struct Queued {
    EvaluationJob job;
    Done done;
  };

  void Run();
  // Under mutex_, with the queue empty: until there is a job or the pool stops, looking for
  // up to the budget's share of a spin before it sleeps.
  void WaitForWork(std::unique_lock<std::mutex>& lock, SpinBudget* budget);
  // Under mutex_: one more thread, when the queue holds more jobs than there are threads
  // free to take them and the pool may grow.
  void GrowIfAllBusy();
  static EvaluationOutcome Evaluate(const EvaluationJob& job, Names* names,
                                    const std::atomic<bool>* stop);

  const size_t wanted_;
  Names* const names_;
  const std::optional<WorkerLaunch> launch_;
  // The threads' worker clients, for Stop's kill; guarded by mutex_.
  std::vector<EngineWorkerClient*> clients_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::deque<Queued> queue_;
  // queue_.size(), written under mutex_, for threads that look without the lock.
  std::atomic<size_t> queued_{0};
  // When the last job came, under mutex_: how long a sleeping thread took to wake for it.
  std::chrono::steady_clock::time_point submitted_at_;
  size_t running_ = 0;
  bool started_ = false;
  bool accepting_ = false;
  bool stopping_ = false;
  bool stopped_ = false;
  std::vector<std::thread> threads_;
  // The engine contexts of the threads that have one, until their thread leaves Run.
  std::vector<EngineThreadContext*> contexts_;
  // Set by Stop: the running scripts end.
  std::atomic<bool> stop_scripts_{false};
};

}  // namespace signpost
