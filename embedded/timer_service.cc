#include "embedded/timer_service.h"

#include <ctime>

namespace signpost {

struct TimerService::Armed {
  uv_timer_t handle;
  TimerService* service;  // back link; the service outlives its armed timers
  HostTimerId id;
  ComPtr<HostCallback> callback;
};

TimerService::TimerService(uv_loop_t* loop) : loop_(loop) {}

TimerService::~TimerService() { CancelAll(); }

HostTimerId TimerService::Arm(HostCallback* callback, uint32_t milliseconds) {
  if (!callback) return 0;
  auto* armed = new Armed{{}, this, next_id_, ComPtr<HostCallback>(callback)};
  if (uv_timer_init(loop_, &armed->handle) != 0) {
    delete armed;
    return 0;
  }
  armed->handle.data = armed;
  if (uv_timer_start(&armed->handle, &TimerService::OnFire, milliseconds, 0) != 0) {
    uv_close(reinterpret_cast<uv_handle_t*>(&armed->handle),
             [](uv_handle_t* h) { delete static_cast<Armed*>(h->data); });
    return 0;
  }
  armed_[next_id_] = armed;
  return next_id_++;
}

int64_t TimerService::UptimeTick() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

HResult TimerService::Cancel(HostTimerId id) {
  auto it = armed_.find(id);
  if (it == armed_.end()) return E_FAIL;
  Armed* armed = it->second;
  armed_.erase(it);
  Disarm(armed);
  return S_OK;
}

void TimerService::CancelAll() {
  auto armed = std::move(armed_);
  armed_.clear();
  for (auto& [id, entry] : armed) Disarm(entry);
}

void TimerService::Disarm(Armed* armed) {
  uv_timer_stop(&armed->handle);
  armed->callback = nullptr;
  uv_close(reinterpret_cast<uv_handle_t*>(&armed->handle),
           [](uv_handle_t* h) { delete static_cast<Armed*>(h->data); });
}

void TimerService::OnFire(uv_timer_t* handle) {
  auto* armed = static_cast<Armed*>(handle->data);
  ComPtr<HostCallback> callback = std::move(armed->callback);
  armed->service->armed_.erase(armed->id);
  uv_close(reinterpret_cast<uv_handle_t*>(handle),
           [](uv_handle_t* h) { delete static_cast<Armed*>(h->data); });
  (void)callback->Invoke();
}

}  // namespace signpost
