#pragma once
// HostLoop: the embedded host's one thread. A libuv loop runs on it; every call into the
// module, and every host callback, is made from it. Other threads hand work to it with
// Post (fire and forget) or Call (wait for the result).

#include <uv.h>

#include <atomic>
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
  // Asks the loop to end: it runs the queued work, closes every handle and leaves its
  // thread. Returns at once, from any thread, the loop thread too (the loop then ends once
  // the work it is running returns to it). Idempotent.
  void RequestStop();
  // RequestStop, then waits for the loop thread to end and releases the loop. On the loop
  // thread itself, once its loop has ended (in the work given to RunWhenEnded), it lets the
  // thread finish on its own instead of waiting. Idempotent; not for other work on the loop
  // thread. Start, Stop and the destructor are called by one owner, one at a time.
  void Stop();

  // fn runs on the loop thread after its loop has ended, as the last thing the thread does;
  // it may destroy this object. Only one; a later call replaces it. For an owner that is
  // destroyed from its own loop's work.
  void RunWhenEnded(std::function<void()> fn);

  // Queues fn to run on the loop thread; false when the loop has stopped.
  bool Post(std::function<void()> fn);
  // Runs fn on the loop thread and waits for it; runs it inline when already there.
  // False when the loop has stopped (fn did not run).
  bool Call(const std::function<void()>& fn);

  // True on the loop thread while its loop runs. Any thread.
  bool IsLoopThread() const;
  // Only for use on the loop thread.
  uv_loop_t* loop() { return &loop_; }

 private:
  static void OnWake(uv_async_t* handle);
  void RunQueued();
  void RunThread();

  uv_loop_t loop_{};
  uv_async_t wake_{};
  std::thread thread_;
  // The loop thread's id while its loop runs, else no thread's: a thread that later gets the
  // same id is not taken for the loop thread.
  std::atomic<std::thread::id> loop_thread_id_{};
  std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
  std::function<void()> when_ended_;
  bool accepting_ = false;
  bool stopping_ = false;
  // Owner only: the loop was set up and not yet released.
  bool started_ = false;
};

}  // namespace signpost
