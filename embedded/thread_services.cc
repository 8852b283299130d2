/*
 * Work functions are passed to libuv's pool, while the lock, the event and the message thread are
 * built on standard mutexes and condition variables. A MessageThread starts its thread on
 * construction; Post queues messages under its mutex and Run takes them out one by one, calling
 * the handler with the mutex released. Close, or a quit answer from the handler, ends the loop.
 */
#include "embedded/thread_services.h"

#include <chrono>

namespace signpost {
namespace {

struct Work {
  // Must stay the first member: the callbacks cast the uv_work_t pointer straight back to Work.
  uv_work_t uv;
  HostWorkFunction function;
  void* context;
};

}  // namespace

HResult WorkerPool::Queue(HostWorkFunction function, void* context, uint32_t flags) {
  if (!function || flags != 0) return E_FAIL;
  auto* work = new Work{{}, function, context};
  int rc = uv_queue_work(
      loop_, &work->uv,
      [](uv_work_t* uv) {
        auto* w = reinterpret_cast<Work*>(uv);
        w->function(w->context);
      },
      [](uv_work_t* uv, int) { delete reinterpret_cast<Work*>(uv); });
  // When queuing fails neither callback will run, so the item has to be freed here; otherwise the
  // completion callback frees it on the loop thread.
  if (rc != 0) {
    delete work;
    return E_FAIL;
  }
  return S_OK;
}

HResult MutexLock::Enter() {
  mutex_.lock();
  return S_OK;
}

HResult MutexLock::TryEnter() { return mutex_.try_lock() ? S_OK : E_FAIL; }

HResult MutexLock::Leave() {
  mutex_.unlock();
  return S_OK;
}

HResult ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
  return S_OK;
}

HResult ManualResetEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_all();
  return S_OK;
}

HResult ManualResetEvent::IsSignalled() {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_ ? S_OK : E_FAIL;
}

HResult ManualResetEvent::Wait(int32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (milliseconds < 0) {
    // The predicate rechecks the flag under the lock, so a spurious wake-up does not end the wait,
    // and an event already signalled returns without blocking.
    changed_.wait(lock, [this] { return signalled_; });
    return S_OK;
  }
  bool signalled = changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                     [this] { return signalled_; });
  return signalled ? S_OK : kWaitTimedOut;
}

MessageThread::MessageThread() : thread_([this] { Run(); }) {}

MessageThread::~MessageThread() { (void)Close(0); }

HResult MessageThread::SetHandler(HostMessageHandler* handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = ComPtr<HostMessageHandler>(handler);
  // Messages posted before there was a handler stay in the queue, and this wakes Run to deliver
  // them.
  waiting_.notify_all();
  return S_OK;
}

HResult MessageThread::SetEndedEvent(HostEvent* ended) {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = ComPtr<HostEvent>(ended);
  return S_OK;
}

HResult MessageThread::IsCurrentThread() {
  return std::this_thread::get_id() == thread_.get_id() ? S_OK : E_FAIL;
}

HResult MessageThread::Post(const HostMessage& message, uint32_t flags) {
  if (flags != 0) return E_FAIL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!running_) return E_FAIL;
  queue_.push_back(message);
  waiting_.notify_all();
  return S_OK;
}

HResult MessageThread::Close(uint32_t flags) {
  // Refused on the message thread itself, since a thread cannot join itself.
  if (flags != 0 || Succeeded(IsCurrentThread())) return E_FAIL;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    waiting_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared only after the join, because Run still needs ended_ to signal the end.
  handler_ = nullptr;
  ended_ = nullptr;
  queue_.clear();
  return S_OK;
}

void MessageThread::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    waiting_.wait(lock, [this] { return !running_ || (!queue_.empty() && handler_); });
    if (!running_) break;
    HostMessage message = queue_.front();
    queue_.pop_front();
    // The local reference keeps the handler alive during the call even if SetHandler replaces it,
    // and unlocking lets the handler post to this same thread without deadlock.
    ComPtr<HostMessageHandler> handler = handler_;
    lock.unlock();
    HResult answer = handler->HandleMessage(message);
    lock.lock();
    if (answer == kMessageLoopQuit) break;
  }
  // Covers the exit by quit answer: from here on Post refuses messages that would have no reader.
  running_ = false;
  ComPtr<HostEvent> ended = ended_;
  lock.unlock();
  if (ended) (void)ended->Signal();
}

}  // namespace signpost
