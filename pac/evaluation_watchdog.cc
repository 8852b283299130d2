#include "pac/evaluation_watchdog.h"

#include <js/Interrupt.h>
#include <pthread.h>

#include <algorithm>
#include <system_error>

#include "platform/process_memory.h"

namespace signpost {

EvaluationWatchdog::~EvaluationWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool EvaluationWatchdog::Start() {
  try {
    thread_ = std::thread(&EvaluationWatchdog::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void EvaluationWatchdog::Arm(Clock::duration time_limit, size_t memory_growth) {
  std::lock_guard<std::mutex> lock(mutex_);
  Clock::time_point now = Clock::now();
  deadline_ = time_limit.count() > 0 ? now + time_limit : Clock::time_point::max();
  memory_growth_ = memory_growth;
  ++generation_;
  armed_ = true;
  expired_.store(false, std::memory_order_release);
  // Evaluations follow each other quickly: the thread, still sleeping until an earlier
  // wake-up, finds the new evaluation then. Only a sooner wake-up needs a notification.
  if (std::min(deadline_, now + kSampleInterval) < sleeping_until_) wake_.notify_one();
}

void EvaluationWatchdog::Disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_ = false;
  expired_.store(false, std::memory_order_release);
}

void EvaluationWatchdog::Run() {
  (void)pthread_setname_np(pthread_self(), "signpost-watch");
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!armed_) {
      sleeping_until_ = Clock::time_point::max();
      wake_.wait(lock);
      continue;
    }
    // Once fired, only the refire deadline matters until Disarm.
    if (Clock::now() >= deadline_ || (!Expired() && MemoryExceeded(lock))) {
      Fire();
      continue;
    }
    if (!armed_ || stopping_) continue;
    sleeping_until_ = Expired() ? deadline_ : std::min(deadline_, Clock::now() + kSampleInterval);
    wake_.wait_until(lock, sleeping_until_);
  }
}

// Called with the lock held; reads the memory without it. The first sample of an evaluation
// becomes its baseline.
bool EvaluationWatchdog::MemoryExceeded(std::unique_lock<std::mutex>& lock) {
  if (memory_growth_ == 0) return false;
  uint64_t generation = generation_;
  lock.unlock();
  size_t resident = ResidentBytes();
  lock.lock();
  if (!armed_ || generation != generation_ || resident == 0) return false;
  if (baseline_generation_ != generation) {
    baseline_generation_ = generation;
    baseline_bytes_ = resident;
    return false;
  }
  return resident > baseline_bytes_ + memory_growth_;
}

void EvaluationWatchdog::Fire() {
  expired_.store(true, std::memory_order_release);
  deadline_ = Clock::now() + kRefireInterval;
  JS_RequestInterruptCallback(cx_);
}

}  // namespace signpost
