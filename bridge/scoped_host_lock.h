#pragma once
// ScopedHostLock: holds a HostLock for the lifetime of a scope.

#include "host/host_threading.h"

namespace signpost {

class ScopedHostLock {
 public:
  // A null lock holds nothing. The lock is left only when Enter succeeded, so a refused
  // Enter never gives up a hold that belongs to someone else.
  explicit ScopedHostLock(HostLock* lock) : lock_(lock) {
    if (lock_ && Failed(lock_->Enter())) lock_ = nullptr;
  }
  ~ScopedHostLock() {
    if (lock_) (void)lock_->Leave();
  }
  ScopedHostLock(const ScopedHostLock&) = delete;
  ScopedHostLock& operator=(const ScopedHostLock&) = delete;

 private:
  HostLock* lock_;  // borrowed; the owner of the lock outlives the scope
};

}  // namespace signpost
