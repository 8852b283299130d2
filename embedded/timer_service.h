#pragma once
// TimerService: the host timer over libuv one-shot timers. Arm and Cancel run on the loop
// thread; ids count up from 1 and are never reused.

#include <uv.h>

#include <cstdint>
#include <map>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"

namespace signpost {

class TimerService final : public Component<TimerService, HostTimer> {
 public:
  explicit TimerService(uv_loop_t* loop);

  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<HostTimer>(kUnknownIid), As<HostTimer>(HostTimer::kIid));
  }
  HostTimerId Arm(HostCallback* callback, uint32_t milliseconds) override;
  int64_t UptimeTick() override;
  HResult Cancel(HostTimerId id) override;

  // Cancels every armed timer; their callbacks are released without running.
  void CancelAll();
  size_t armed() const { return armed_.size(); }

 private:
  struct Armed;
  ~TimerService() override;
  static void OnFire(uv_timer_t* handle);
  void Disarm(Armed* armed);

  uv_loop_t* loop_;
  HostTimerId next_id_ = 1;
  std::map<HostTimerId, Armed*> armed_;
};

}  // namespace signpost
