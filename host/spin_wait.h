#pragma once
// Waiting for another thread or process without sleeping at once.
//
// A thread that sleeps until another one wakes it pays for the wake-up in the kernel, and
// on a virtual machine that costs tens of microseconds, while what the threads of the
// resolver hand each other comes within a few. These waits look for a while before they
// sleep: SpinThenLock for a lock's short critical sections, SpinUntil for a condition that
// another thread or process makes true.

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace signpost {

// One pause of a spinning loop: lets the processor's other hardware thread run, and costs
// the memory bus nothing.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Takes lock's mutex (lock must not own it yet), trying for a few microseconds first.
inline void SpinThenLock(std::unique_lock<std::mutex>& lock) {
  constexpr int kTries = 200;
  constexpr int kPausesPerTry = 8;
  for (int i = 0; i < kTries; ++i) {
    if (lock.try_lock()) return;
    for (int j = 0; j < kPausesPerTry; ++j) CpuRelax();
  }
  lock.lock();
}

// How long a wait may spin, learnt from what waking a sleeper costs: a spin longer than a
// sleep and its wake-up would take loses time a sleeper would not. What a wake-up costs
// swings with the machine's load: on this kind of virtual machine tens of microseconds while
// its processors idle (waking one is dear), a few while they are busy with other work (then
// spinning only takes a processor from the threads it waits for). Each sleeper that is
// woken reports how long its wake-up took.
class SpinBudget {
 public:
  // Until a wake-up has been measured, spins take their whole length.
  std::chrono::microseconds Of(std::chrono::microseconds spin) const {
    return wake_cost_.count() < 0 ? spin : std::min(spin, wake_cost_ * 2);
  }
  // From the moment the sleeper was to wake to the moment it ran.
  void Woke(std::chrono::steady_clock::duration took) {
    const auto cost = std::chrono::duration_cast<std::chrono::microseconds>(took);
    const auto bounded = std::clamp(cost, std::chrono::microseconds(0), kLongestCost);
    wake_cost_ = wake_cost_.count() < 0 ? bounded : (wake_cost_ * 3 + bounded) / 4;
  }

 private:
  static constexpr std::chrono::microseconds kLongestCost{1000};
  std::chrono::microseconds wake_cost_{-1};
};

// Looks at ready() for up to `spin`, and answers whether it became true. The first looks
// only pause between them; later ones give the processor away, since on a busy machine the
// thread that would make ready() true may be waiting for this one's processor.
template <class Ready>
bool SpinUntil(Ready ready, std::chrono::microseconds spin) {
  constexpr int kBusyRounds = 64;
  constexpr int kPausesPerRound = 8;
  const auto until = std::chrono::steady_clock::now() + spin;
  for (int round = 0;; ++round) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    if (round < kBusyRounds) {
      for (int i = 0; i < kPausesPerRound; ++i) CpuRelax();
    } else {
      sched_yield();
    }
  }
}

}  // namespace signpost
