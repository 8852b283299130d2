/*
 * One-shot libuv timers are armed, cancelled and fired on the loop thread, with calls from other
 * threads carried over to it. Such an arm waits in on_the_way_ under the mutex until its posted
 * function moves it to armed_, which the loop thread alone uses without a lock. Firing or
 * cancelling takes the entry out of armed_ and closes its handle, whose close callback frees it.
 */
#include "embedded/timer_service.h"

#include <ctime>

namespace signpost {

struct TimerService::Armed {
  uv_timer_t handle;
  TimerService* service;  // back link; the service outlives its armed timers
  HostTimerId id;
  ComPtr<HostCallback> callback;
};

namespace {

void CloseArmed(uv_timer_t* handle) {
  // libuv uses the handle until its close callback runs, so the memory can only be freed there.
  uv_close(reinterpret_cast<uv_handle_t*>(handle),
           [](uv_handle_t* h) { delete static_cast<TimerService::Armed*>(h->data); });
}

}  // namespace

TimerService::TimerService(HostLoop* loop) : loop_(loop) {}

TimerService::~TimerService() { CancelAll(); }

HostTimerId TimerService::Arm(HostCallback* callback, uint32_t milliseconds) {
  if (!callback) return 0;
  HostTimerId id = next_id_++;
  ComPtr<HostCallback> held(callback);
  if (loop_->IsLoopThread()) return StartOnLoop(id, std::move(held), milliseconds) ? id : 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before posting, since the posted function may run at once and treats a missing id
    // as cancelled.
    on_the_way_.insert(id);
  }
  // Keeps the service alive until the posted function has run.
  ComPtr<TimerService> self(this);
  bool posted = loop_->Post([self, id, held, milliseconds]() mutable {
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      if (self->on_the_way_.erase(id) == 0) return;  // cancelled before it started
    }
    (void)self->StartOnLoop(id, std::move(held), milliseconds);
  });
  if (posted) return id;
  std::lock_guard<std::mutex> lock(mutex_);
  on_the_way_.erase(id);
  return 0;
}

bool TimerService::StartOnLoop(HostTimerId id, ComPtr<HostCallback> callback,
                               uint32_t milliseconds) {
  auto* armed = new Armed{{}, this, id, std::move(callback)};
  if (uv_timer_init(loop_->loop(), &armed->handle) != 0) {
    // A handle that failed to initialise is unknown to libuv and is deleted directly; once
    // initialised it has to go through CloseArmed, which needs handle.data set.
    delete armed;
    return false;
  }
  armed->handle.data = armed;
  if (uv_timer_start(&armed->handle, &TimerService::OnFire, milliseconds, 0) != 0) {
    CloseArmed(&armed->handle);
    return false;
  }
  armed_[id] = armed;
  return true;
}

int64_t TimerService::UptimeTick() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  // 12 s and 345678901 ns give 12345; the nanoseconds are cut, not rounded.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

HResult TimerService::Cancel(HostTimerId id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing the id is enough here: the posted function will find it gone and start nothing.
    if (on_the_way_.erase(id) > 0) return S_OK;
  }
  HResult result = E_FAIL;
  // The lambda writes to a local by reference, so this depends on Call returning only after it has
  // run. An id that has already fired or was never issued leaves E_FAIL.
  loop_->Call([&] {
    auto it = armed_.find(id);
    if (it == armed_.end()) return;
    Armed* armed = it->second;
    armed_.erase(it);
    Disarm(armed);
    result = S_OK;
  });
  return result;
}

void TimerService::CancelAll() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    on_the_way_.clear();
  }
  // Taken out first, because releasing a callback in Disarm can run foreign code that arms or
  // cancels timers and would disturb the iteration.
  auto armed = std::move(armed_);
  armed_.clear();
  for (auto& [id, entry] : armed) Disarm(entry);
}

void TimerService::Disarm(Armed* armed) {
  uv_timer_stop(&armed->handle);
  armed->callback = nullptr;
  CloseArmed(&armed->handle);
}

void TimerService::OnFire(uv_timer_t* handle) {
  auto* armed = static_cast<Armed*>(handle->data);
  // The callback is moved out and the entry removed before Invoke, so the callback may arm or
  // cancel timers freely; cancelling its own id then gives E_FAIL.
  ComPtr<HostCallback> callback = std::move(armed->callback);
  armed->service->armed_.erase(armed->id);
  CloseArmed(handle);
  (void)callback->Invoke();
}

}  // namespace signpost
