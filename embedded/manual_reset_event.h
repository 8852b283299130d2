#pragma once
// ManualResetEvent: a HostEvent over a mutex and a condition variable, for tests and the
// embedded host. Once signalled it stays signalled until Reset.

#include <condition_variable>
#include <mutex>

#include "host/component.h"
#include "host/host_threading.h"

namespace signpost {

class ManualResetEvent final : public Component<ManualResetEvent, HostEvent> {
 public:
  ManualResetEvent() = default;

  HResult Reset() override;
  HResult Signal() override;
  HResult IsSignalled() override;
  // Any negative time waits without limit.
  HResult Wait(int32_t milliseconds) override;

 private:
  ~ManualResetEvent() override = default;

  std::mutex mutex_;
  std::condition_variable signalled_changed_;
  bool signalled_ = false;
};

}  // namespace signpost
