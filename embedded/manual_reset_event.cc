/*
 * Keeps one flag under a mutex: Signal sets it and wakes the waiters, Reset clears it, and Wait
 * sleeps until it is set or time runs out.
 */
#include "embedded/manual_reset_event.h"

#include <chrono>

namespace signpost {

HResult ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  signalled_ = false;
  return S_OK;
}

HResult ManualResetEvent::Signal() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    signalled_ = true;
  }
  signalled_changed_.notify_all();
  return S_OK;
}

HResult ManualResetEvent::IsSignalled() {
  std::lock_guard<std::mutex> hold(mutex_);
  return signalled_ ? S_OK : E_FAIL;
}

HResult ManualResetEvent::Wait(int32_t milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Tested before sleeping and after each wake-up, so an earlier Signal or a spurious wake-up
  // gives the right answer, and Wait(0) is a plain poll.
  auto is_signalled = [this] { return signalled_; };
  if (milliseconds < 0) {
    signalled_changed_.wait(hold, is_signalled);
    return S_OK;
  }
  bool signalled =
      signalled_changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), is_signalled);
  return signalled ? S_OK : kWaitTimedOut;
}

}  // namespace signpost
