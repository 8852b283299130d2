#include "pac/evaluation_pool.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "pac/engine_owner.h"
#include "pac/engine_thread_context.h"
#include "pac/engine_worker_client.h"
#include "pac/script_engine_host.h"

namespace signpost {
namespace {

constexpr size_t kMaxDefaultThreads = 8;
// How long an engine thread with nothing to do looks for work before it sleeps.
constexpr std::chrono::microseconds kWorkSpin{100};

// The owner of one evaluation on an engine thread: keeps what the engine hands back and
// serves the natives' name operations from the pool's Names.
class JobOwner final : public EngineOwner {
 public:
  JobOwner(EvaluationPool::Names* names, const EvaluationJob& job, EvaluationOutcome* outcome)
      : names_(names), job_(job), outcome_(outcome) {}

  void EvaluationDone(ScriptEngineHost* engine, const char* result) override {
    if (result) outcome_->result = std::string(result);
    if (engine->error()) outcome_->error = *engine->error();
    delete engine;
  }
  HResult GetLocalHostNameForNatives(char* buffer, int32_t size) override {
    return names_ ? names_->GetLocalHostName(buffer, size) : E_FAIL;
  }
  HResult LookupHostForNatives(const char* name, const struct hostent** entry) override {
    if (entry) *entry = nullptr;
    return names_ ? names_->LookupHost(name, entry) : E_HOST_NOT_FOUND;
  }
  HResult LookupAddressListForNatives(const char* name, std::string* list) override {
    if (list) list->clear();
    return names_ ? names_->LookupAddressList(name, list) : E_HOST_NOT_FOUND;
  }
  void OnAlert(ScriptEngineHost*, const char* text) override {
    outcome_->alerts.emplace_back(text ? text : "");
  }
  std::optional<std::string> FixedLocalAddressForNatives() override {
    return job_.fixed_local_address;
  }

 private:
  EvaluationPool::Names* const names_;
  const EvaluationJob& job_;
  EvaluationOutcome* const outcome_;
};

}  // namespace

size_t EvaluationPool::DefaultThreadCount() {
  const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
  return std::min(cores, std::clamp<size_t>(cores / 2, 2, kMaxDefaultThreads));
}

EvaluationPool::EvaluationPool(size_t threads, Names* names, std::optional<WorkerLaunch> launch)
    : wanted_(threads), names_(names), launch_(std::move(launch)) {}

EvaluationPool::~EvaluationPool() { Stop(); }

bool EvaluationPool::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (accepting_ || stopping_) return accepting_;
    accepting_ = true;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (wanted_ > 0) {
      try {
        threads_.emplace_back(&EvaluationPool::Run, this);
        started_ = true;
      } catch (const std::system_error&) {
      }
    }
  }
  if (started_) return true;
  Stop();
  return false;
}

void EvaluationPool::GrowIfAllBusy() {
  // Threads not running a job (waiting, or still starting their engine) take the queue first.
  const size_t free_threads = threads_.size() - std::min(running_, threads_.size());
  if (free_threads >= queue_.size() || threads_.size() >= wanted_ || !accepting_) return;
  try {
    threads_.emplace_back(&EvaluationPool::Run, this);
  } catch (const std::system_error&) {
    // The threads there are answer the work.
  }
}

bool EvaluationPool::Submit(EvaluationJob job, Done done) {
  {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    SpinThenLock(lock);
    if (!accepting_) return false;
    queue_.push_back({std::move(job), std::move(done)});
    queued_.store(queue_.size(), std::memory_order_relaxed);
    submitted_at_ = std::chrono::steady_clock::now();
    GrowIfAllBusy();
  }
  work_.notify_one();
  return true;
}

void EvaluationPool::Stop() {
  std::deque<Queued> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
    stopping_ = true;
    dropped.swap(queue_);
    queued_.store(0, std::memory_order_relaxed);
    stop_scripts_.store(true);
    for (EngineThreadContext* context : contexts_) context->Interrupt();
    // Running evaluations end now rather than at their time limit.
    for (EngineWorkerClient* client : clients_) client->Kill();
  }
  work_.notify_all();
  // No thread is added once accepting_ is false; the list is taken under the lock all the
  // same, as Submit's growth writes it there.
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  idle_.notify_all();
}

void EvaluationPool::WaitUntilRunningAtMost(size_t running) {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [&] { return (queue_.empty() && running_ <= running) || stopped_; });
}

std::vector<pid_t> EvaluationPool::WorkerPidsForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<pid_t> pids;
  for (EngineWorkerClient* client : clients_) {
    if (pid_t pid = client->pid(); pid > 0) pids.push_back(pid);
  }
  return pids;
}

void EvaluationPool::Run() {
  // Named for top -H, ps and debuggers (at most 15 characters).
  (void)pthread_setname_np(pthread_self(), "signpost-engine");
  EngineThreadContext* context = nullptr;
  std::unique_ptr<EngineWorkerClient> client;
  if (launch_) {
    client = std::make_unique<EngineWorkerClient>(*launch_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      clients_.push_back(client.get());
    }
    // Warm before the first request; one that fails to start is tried again per request.
    std::string ignored;
    (void)client->EnsureStarted(&ignored);
  }
  SpinBudget work_budget;
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  SpinThenLock(lock);
  for (;;) {
    if (queue_.empty() && !stopping_) WaitForWork(lock, &work_budget);
    if (stopping_) break;
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    queued_.store(queue_.size(), std::memory_order_relaxed);
    ++running_;
    if (!client && !context) {
      // Made on this thread's first job, outside the lock (it takes milliseconds); Stop
      // interrupts it from then on, and a script that begins after Stop ends at once.
      lock.unlock();
      context = EngineThreadContext::ForThisThread();
      lock.lock();
      if (context) contexts_.push_back(context);
    }
    lock.unlock();
    next.done(client ? client->Evaluate(next.job, names_)
                     : Evaluate(next.job, names_, &stop_scripts_));
    next = Queued();  // the completion's captures go before the pool counts the job done
    SpinThenLock(lock);
    --running_;
    idle_.notify_all();
  }
  // The context ends with the thread, after this.
  contexts_.erase(std::remove(contexts_.begin(), contexts_.end(), context), contexts_.end());
  if (client) clients_.erase(std::find(clients_.begin(), clients_.end(), client.get()));
}

// Work that comes within a moment is taken without sleeping: waking a sleeping engine thread
// costs the submitter a system call and the request tens of microseconds.
void EvaluationPool::WaitForWork(std::unique_lock<std::mutex>& lock, SpinBudget* budget) {
  lock.unlock();
  const auto spin = budget->Of(kWorkSpin);
  if (spin.count() > 0) {
    (void)SpinUntil([this] { return queued_.load(std::memory_order_relaxed) > 0; }, spin);
  }
  SpinThenLock(lock);
  if (!queue_.empty() || stopping_) return;
  const auto asleep_at = std::chrono::steady_clock::now();
  work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
  if (submitted_at_ >= asleep_at) budget->Woke(std::chrono::steady_clock::now() - submitted_at_);
}

EvaluationOutcome EvaluationPool::Evaluate(const EvaluationJob& job, Names* names,
                                           const std::atomic<bool>* stop) {
  EvaluationOutcome outcome;
  JobOwner owner(names, job, &outcome);
  auto* engine = new ScriptEngineHost(&owner, job.limits);
  engine->SetStopFlag(stop);
  const char* script = job.script ? job.script->c_str() : nullptr;
  outcome.status = engine->EvaluateRequest(script, job.url.c_str(), job.host.c_str());
  // The engine could not be set up: nothing ran and EvaluationDone was not called.
  if (outcome.status == E_ENGINE_NOT_READY) delete engine;
  return outcome;
}

}  // namespace signpost
