/*
 * Four host interfaces are implemented here as components that name the interface ids they answer
 * to and report results as HResult codes. The lock and the event wrap standard primitives, the
 * pool borrows a libuv loop, and the message thread owns its thread, queue and handler reference.
 * Their destructors are private, so code outside cannot delete one directly or place it on the
 * stack.
 */
#pragma once
// The host's threading services: a worker pool over libuv's thread pool, a mutex lock, a
// manual-reset event and a message thread.

#include <uv.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_threading.h"

namespace signpost {

// Queue runs on the loop thread; the functions run on libuv's worker threads.
class WorkerPool final : public Component<WorkerPool, HostWorker> {
 public:
  explicit WorkerPool(uv_loop_t* loop) : loop_(loop) {}
  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<HostWorker>(kUnknownIid), As<HostWorker>(HostWorker::kIid));
  }
  HResult Queue(HostWorkFunction function, void* context, uint32_t flags) override;

 private:
  ~WorkerPool() override = default;
  // Borrowed, not owned: the destructor leaves it alone, so the loop has to outlive the pool.
  uv_loop_t* loop_;
};

class MutexLock final : public Component<MutexLock, HostLock> {
 public:
  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<HostLock>(kUnknownIid), As<HostLock>(HostLock::kIid));
  }
  HResult Enter() override;
  HResult TryEnter() override;
  HResult Leave() override;

 private:
  ~MutexLock() override = default;
  // Not recursive: a thread that already holds the lock must not call Enter or TryEnter again, and
  // Leave belongs to the thread that entered.
  std::mutex mutex_;
};

class ManualResetEvent final : public Component<ManualResetEvent, HostEvent> {
 public:
  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<HostEvent>(kUnknownIid), As<HostEvent>(HostEvent::kIid));
  }
  HResult Reset() override;
  HResult Signal() override;
  HResult IsSignalled() override;
  HResult ReservedSlot6() override { return E_FAIL; }
  HResult Wait(int32_t milliseconds) override;

 private:
  ~ManualResetEvent() override = default;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_. Once set it stays set for later waiters too, until Reset clears it.
  bool signalled_ = false;
};

// A thread that hands its queued messages to a handler, in order, until the handler
// answers kMessageLoopQuit.
class MessageThread final : public Component<MessageThread, HostMessageThread> {
 public:
  MessageThread();
  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<HostMessageThread>(kUnknownIid),
                          As<HostMessageThread>(HostMessageThread::kIid));
  }
  HResult SetHandler(HostMessageHandler* handler) override;
  HResult SetEndedEvent(HostEvent* ended) override;
  HResult IsCurrentThread() override;
  // The reserved slots answer E_FAIL and touch no state.
  HResult ReservedSlot6() override { return E_FAIL; }
  HResult ReservedSlot7() override { return E_FAIL; }
  HResult ReservedSlot8() override { return E_FAIL; }
  HResult ReservedSlot9() override { return E_FAIL; }
  HResult ReservedSlot10() override { return E_FAIL; }
  HResult Close(uint32_t flags) override;
  HResult ReservedSlot12() override { return E_FAIL; }
  HResult ReservedSlot13() override { return E_FAIL; }
  HResult ReservedSlot14() override { return E_FAIL; }
  HResult Post(const HostMessage& message, uint32_t flags) override;

 private:
  ~MessageThread() override;
  void Run();

  std::mutex mutex_;
  // Notified when a message is posted, a handler is set or the thread is closed, which are the
  // changes Run's wait condition depends on.
  std::condition_variable waiting_;
  std::deque<HostMessage> queue_;
  ComPtr<HostMessageHandler> handler_;
  ComPtr<HostEvent> ended_;
  // Goes from true to false once, through Close or the end of Run, and is not set back, so a
  // finished thread cannot be restarted.
  bool running_ = true;
  // Declared last so that the mutex, the queue and the flags are already constructed when Run
  // starts using them.
  std::thread thread_;
};

}  // namespace signpost
