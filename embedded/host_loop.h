#pragma once
// HostLoop: the embedded host's one thread. A libuv loop runs on it; every call into the
// module, and every host callback, is made from it. Other threads hand work to it with
// Post (fire and forget) or Call (wait for the result).

#include <uv.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace signpost {

class HostLoop {
 public:
  HostLoop();
  ~HostLoop();  // Stops the loop if it still runs.
  HostLoop(const HostLoop&) = delete;
  HostLoop& operator=(const HostLoop&) = delete;

  // Starts the loop thread; false when libuv cannot set it up.
  bool Start();
  // Runs the queued work, closes every handle and joins the thread. Idempotent; must not be
  // called on the loop thread.
  void Stop();

  // Queues fn to run on the loop thread; false when the loop has stopped.
  bool Post(std::function<void()> fn);
  // Runs fn on the loop thread and waits for it; runs it inline when already there.
  // False when the loop has stopped (fn did not run).
  bool Call(const std::function<void()>& fn);

  bool IsLoopThread() const;
  // Only for use on the loop thread.
  uv_loop_t* loop() { return &loop_; }

 private:
  static void OnWake(uv_async_t* handle);
  void RunQueued();

  uv_loop_t loop_{};
  uv_async_t wake_{};
  std::thread thread_;
  std::thread::id loop_thread_id_;
  std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
  bool accepting_ = false;
  bool stopping_ = false;
  bool started_ = false;
};

}  // namespace signpost
