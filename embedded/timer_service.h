#pragma once
// TimerService: the host timer over libuv one-shot timers. Ids count up from 1 and are
// never reused. Callbacks always run on the loop thread; Arm and Cancel may be called from
// any thread (a worker hands its result back by arming a timer), and a call from another
// thread is carried over to the loop.

#include <uv.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "embedded/host_loop.h"
#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"

namespace signpost {

class TimerService final : public Component<TimerService, HostTimer> {
 public:
  // The loop outlives the service.
  explicit TimerService(HostLoop* loop);

  HostTimerId Arm(HostCallback* callback, uint32_t milliseconds) override;
  int64_t UptimeTick() override;
  HResult Cancel(HostTimerId id) override;

  // Cancels every armed timer; their callbacks are released without running. Loop thread.
  void CancelAll();
  // Loop thread.
  size_t armed() const { return armed_.size(); }

  // One armed libuv timer.
  struct Armed;

 private:
  ~TimerService() override;
  bool StartOnLoop(HostTimerId id, ComPtr<HostCallback> callback, uint32_t milliseconds);
  static void OnFire(uv_timer_t* handle);
  void Disarm(Armed* armed);

  HostLoop* loop_;
  std::atomic<HostTimerId> next_id_{1};
  std::mutex mutex_;
  std::set<HostTimerId> on_the_way_;     // armed elsewhere, not yet started on the loop
  std::map<HostTimerId, Armed*> armed_;  // loop thread only
};

}  // namespace signpost
