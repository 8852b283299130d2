#pragma once
// EvaluationWatchdog: stops an evaluation that outlives its time limit or makes the process
// grow past its memory limit. It owns one thread that sleeps until the armed deadline, waking
// every kSampleInterval to read the process's resident memory, and then asks the engine
// context to run its interrupt callback; the callback (see EngineThreadContext) ends the
// script when Expired() is true.
//
// The memory bound exists because the engine's heap limit covers only garbage-collected
// cells: array elements, string characters and buffer contents are allocated outside it, and
// one line of script can take gigabytes of them within the time limit. Resident memory is
// the process's, so growth on other threads during an evaluation counts too.
//
// Arm and Disarm are called on the evaluating thread; Expired on the evaluating thread from
// the interrupt callback. A deadline that passes after Disarm has no effect: an interrupt
// requested just before it finds Expired() false at the next evaluation and lets it run.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

struct JSContext;

namespace signpost {

class EvaluationWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // cx must outlive this object.
  explicit EvaluationWatchdog(JSContext* cx) : cx_(cx) {}
  ~EvaluationWatchdog();
  EvaluationWatchdog(const EvaluationWatchdog&) = delete;
  EvaluationWatchdog& operator=(const EvaluationWatchdog&) = delete;

  // Starts the thread; false when it cannot be started.
  bool Start();
  // Starts watching one evaluation: at most `time_limit` (zero or less: no limit) and at most
  // `memory_growth` bytes of resident memory beyond what the process had as it began (0: no
  // limit).
  void Arm(Clock::duration time_limit, size_t memory_growth);
  void Disarm();
  bool Expired() const { return expired_.load(std::memory_order_acquire); }

 private:
  void Run();
  void Fire();
  bool MemoryExceeded(std::unique_lock<std::mutex>& lock);

  // Once fired, the interrupt is asked for again at this interval until Disarm, so that a
  // script cannot outlast its limit by having one interrupt swallowed somewhere.
  static constexpr std::chrono::milliseconds kRefireInterval{50};
  static constexpr std::chrono::milliseconds kSampleInterval{20};

  JSContext* const cx_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool stopping_ = false;
  // The time the thread sleeps until; Clock::time_point::max() while it waits for an Arm.
  Clock::time_point sleeping_until_ = Clock::time_point::max();
  Clock::time_point deadline_;
  size_t memory_growth_ = 0;
  // Counts Arm calls, so that a memory sample is compared with its own evaluation's start.
  uint64_t generation_ = 0;
  uint64_t baseline_generation_ = 0;
  size_t baseline_bytes_ = 0;
  std::atomic<bool> expired_{false};
  std::thread thread_;
};

}  // namespace signpost
