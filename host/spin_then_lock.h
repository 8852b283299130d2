#pragma once
// Waiting for a short critical section without sleeping at once.
//
// A thread that blocks on a taken mutex sleeps in the kernel until the holder lets go, and
// waking it costs tens of microseconds on a virtual machine: far longer than the holders of
// the locks between the resolver's threads hold them (a queue push or pop). SpinThenLock
// tries the lock for a few microseconds before it blocks.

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

// Takes lock's mutex (lock must not own it yet).
inline void SpinThenLock(std::unique_lock<std::mutex>& lock) {
  constexpr int kTries = 200;
  constexpr int kPausesPerTry = 8;
  for (int i = 0; i < kTries; ++i) {
    if (lock.try_lock()) return;
    for (int j = 0; j < kPausesPerTry; ++j) CpuRelax();
  }
  lock.lock();
}

}  // namespace signpost
