#pragma once
// MutexLock: a HostLock over std::mutex, for tests and the embedded host.

#include <atomic>
#include <mutex>
#include <thread>

#include "host/component.h"
#include "host/host_threading.h"

namespace signpost {

class MutexLock final : public Component<MutexLock, HostLock> {
 public:
  MutexLock() = default;

  // Enter and TryEnter by the thread that already owns the lock answer E_FAIL instead of
  // deadlocking; Leave by any other thread answers E_FAIL and leaves the lock alone.
  HResult Enter() override;
  HResult TryEnter() override;
  HResult Leave() override;

  // Whether the calling thread owns the lock; lets tests check that a step runs inside it.
  bool HeldByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  ~MutexLock() override = default;

  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace signpost
