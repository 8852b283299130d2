#pragma once
// HostThreadHandBack: the one way work done on another thread gets back to the host's
// thread. Any thread posts a task; when none is on its way yet, the hand-back arms the host
// timer with no delay, and when the timer fires, on the host's thread, every task posted by
// then runs in the order posted. So whatever a task touches is only ever touched on the
// host's thread, and a burst of posts costs one timer.
//
// References: the timer holds one on the hand-back while armed; a task holds what it
// captures until it has run (or been dropped), and is destroyed on the thread that runs or
// drops it.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_callback.h"
#include "host/host_services.h"

namespace signpost {

class HostThreadHandBack final : public Component<HostThreadHandBack, HostCallback> {
 public:
  // The timer must answer Arm from any thread.
  explicit HostThreadHandBack(ComPtr<HostTimer> timer) : timer_(std::move(timer)) {}

  // Any thread. False, with the task dropped at once, once detached or when the timer
  // would not arm; tasks posted later arm it again.
  bool Post(std::function<void()> task) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!timer_) return false;
    if (!armed_) {
      // Arming only queues the timer for the host's thread; it never calls back in here.
      armed_id_ = timer_->Arm(this, 0);
      armed_ = armed_id_ != 0;
      if (!armed_) {
        lock.unlock();
        task = nullptr;
        return false;
      }
    }
    tasks_.push_back(std::move(task));
    return true;
  }

  // Host thread: the timer fired; runs what was posted.
  HResult Invoke() override {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      armed_ = false;
      armed_id_ = 0;
      tasks.swap(tasks_);
    }
    for (std::function<void()>& task : tasks) {
      task();
      task = nullptr;
    }
    return S_OK;
  }

  // Host thread: cancels an armed timer and drops the tasks that have not run; what is
  // posted from now on is dropped.
  void Detach() {
    ComPtr<HostTimer> timer;
    HostTimerId id = 0;
    std::vector<std::function<void()>> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      timer = std::move(timer_);
      if (armed_) id = armed_id_;
      armed_ = false;
      armed_id_ = 0;
      dropped.swap(tasks_);
    }
    if (timer && id != 0) (void)timer->Cancel(id);  // E_FAIL: already on its way to fire
  }

 private:
  ~HostThreadHandBack() override = default;

  std::mutex mutex_;
  ComPtr<HostTimer> timer_;  // null once detached
  HostTimerId armed_id_ = 0;
  bool armed_ = false;
  std::vector<std::function<void()>> tasks_;
};

}  // namespace signpost
