#include "embedded/host_loop.h"

#include <pthread.h>

#include <condition_variable>
#include <future>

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
  accepting_ = true;
  started_ = true;
  std::promise<void> running;
  auto ready = running.get_future();
  thread_ = std::thread([this, &running] {
    loop_thread_id_ = std::this_thread::get_id();
    (void)pthread_setname_np(pthread_self(), "signpost-loop");
    running.set_value();
    (void)uv_run(&loop_, UV_RUN_DEFAULT);
  });
  ready.wait();
  return true;
}

void HostLoop::Stop() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  uv_async_send(&wake_);
  thread_.join();
  (void)uv_loop_close(&loop_);
  started_ = false;
}

bool HostLoop::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!accepting_) return false;
    queue_.push_back(std::move(fn));
  }
  uv_async_send(&wake_);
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

bool HostLoop::IsLoopThread() const {
  return started_ && std::this_thread::get_id() == loop_thread_id_;
}

void HostLoop::OnWake(uv_async_t* handle) { static_cast<HostLoop*>(handle->data)->RunQueued(); }

void HostLoop::RunQueued() {
  std::vector<std::function<void()>> batch;
  bool stopping;
  {
    std::lock_guard<std::mutex> lock(mutex_);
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
