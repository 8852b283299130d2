#include "embedded/host_loop.h"

#include <pthread.h>

#include <future>

#include "host/spin_wait.h"

namespace signpost {

HostLoop::HostLoop() = default;

HostLoop::~HostLoop() { Stop(); }

bool HostLoop::Start() {
  if (started_) return true;
  if (uv_loop_init(&loop_) != 0) return false;
  if (uv_async_init(&loop_, &wake_, &HostLoop::OnWake) != 0) {
    (void)uv_loop_close(&loop_);
    return false;
  }
  wake_.data = this;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = true;
    stopping_ = false;
  }
  started_ = true;
  std::promise<void> running;
  auto ready = running.get_future();
  thread_ = std::thread([this, &running] {
    loop_thread_id_.store(std::this_thread::get_id());
    (void)pthread_setname_np(pthread_self(), "signpost-loop");
    running.set_value();
    RunThread();
  });
  ready.wait();
  return true;
}

void HostLoop::RunThread() {
  (void)uv_run(&loop_, UV_RUN_DEFAULT);
  loop_thread_id_.store(std::thread::id());
  std::function<void()> when_ended;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    when_ended.swap(when_ended_);
  }
  // May destroy this object: nothing of it is touched afterwards.
  if (when_ended) when_ended();
}

// The wake-up is sent under the lock: the loop closes its handles only after it stopped
// accepting, under the same lock, so no send can reach a closed handle.
void HostLoop::RequestStop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!accepting_ || stopping_) return;
  stopping_ = true;
  uv_async_send(&wake_);
}

void HostLoop::Stop() {
  if (!started_) return;
  RequestStop();
  if (thread_.joinable()) {
    // From the work run when the loop ended, the thread is this one: it ends on its own.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  (void)uv_loop_close(&loop_);
  started_ = false;
}

void HostLoop::RunWhenEnded(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  when_ended_ = std::move(fn);
}

// Work already queued has sent its wake-up, and the loop takes the queue only after that
// wake-up has reached it: later work goes with it, no second wake-up needed.
bool HostLoop::Post(std::function<void()> fn) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  SpinThenLock(lock);
  if (!accepting_) return false;
  const bool wake = queue_.empty();
  queue_.push_back(std::move(fn));
  if (wake) uv_async_send(&wake_);
  return true;
}

bool HostLoop::Call(const std::function<void()>& fn) {
  if (IsLoopThread()) {
    fn();
    return true;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  if (!Post([&fn, &done] {
        fn();
        done.set_value();
      })) {
    return false;
  }
  finished.wait();
  return true;
}

bool HostLoop::IsLoopThread() const { return loop_thread_id_.load() == std::this_thread::get_id(); }

void HostLoop::OnWake(uv_async_t* handle) { static_cast<HostLoop*>(handle->data)->RunQueued(); }

void HostLoop::RunQueued() {
  std::vector<std::function<void()>> batch;
  bool stopping;
  {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    SpinThenLock(lock);
    batch.swap(queue_);
    stopping = stopping_;
    if (stopping) accepting_ = false;
  }
  for (auto& fn : batch) fn();
  if (!stopping) return;
  // Work posted by the batch itself still runs before the handles close.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queue_);
  }
  for (auto& fn : batch) fn();
  uv_walk(
      &loop_,
      [](uv_handle_t* h, void*) {
        if (!uv_is_closing(h)) uv_close(h, nullptr);
      },
      nullptr);
}

}  // namespace signpost
