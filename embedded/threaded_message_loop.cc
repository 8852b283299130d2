/*
 * Messages posted from other threads pass through a mutex-guarded queue to one loop thread, where
 * Next pairs each with the current handler and Run calls it without the lock. A quit answer or
 * Close leads to End, which shuts the queue and signals the ended event. References are swapped or
 * copied out under the lock and released or used after it, so foreign code does not run while the
 * mutex is held.
 */
#include "embedded/threaded_message_loop.h"

#include <utility>

namespace signpost {

ThreadedMessageLoop::ThreadedMessageLoop() : thread_([this] { Run(); }) {
  // Kept apart from thread_, whose own id is lost at the join. No message can arrive before the
  // constructor returns, so a handler finds it set.
  loop_id_ = thread_.get_id();
}

ThreadedMessageLoop::~ThreadedMessageLoop() { (void)Close(0); }

HResult ThreadedMessageLoop::SetHandler(HostMessageHandler* handler) {
  ComPtr<HostMessageHandler> replaced(handler);
  // Declared after replaced, so it is destroyed first and the old handler is released with the
  // mutex free.
  std::lock_guard<std::mutex> hold(mutex_);
  handler_.Swap(replaced);
  return S_OK;
}

HResult ThreadedMessageLoop::SetEndedEvent(HostEvent* ended) {
  ComPtr<HostEvent> event(ended);
  bool already_ended;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_event_ = event;
    // Read in the same locked step that stores the event. End sets ended_ and reads the event in
    // one step too, so an event set around that moment is signalled by one side or the other.
    already_ended = ended_;
  }
  if (already_ended && event) (void)event->Signal();
  return S_OK;
}

HResult ThreadedMessageLoop::IsCurrentThread() {
  return std::this_thread::get_id() == loop_id_ ? S_OK : E_FAIL;
}

HResult ThreadedMessageLoop::Close(uint32_t flags) {
  if (flags != 0 || IsCurrentThread() == S_OK) return E_FAIL;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    stop_requested_ = true;
  }
  queue_changed_.notify_all();
  // A second Close finds the thread already joined and skips this.
  if (thread_.joinable()) thread_.join();
  ComPtr<HostMessageHandler> handler;
  ComPtr<HostEvent> event;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    handler.Swap(handler_);
    event.Swap(ended_event_);
  }
  return S_OK;
}

HResult ThreadedMessageLoop::Post(const HostMessage& message, uint32_t flags) {
  if (flags != 0) return E_FAIL;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (ended_ || stop_requested_) return E_FAIL;
    queue_.push_back(message);
  }
  queue_changed_.notify_one();
  return S_OK;
}

void ThreadedMessageLoop::Run() {
  HostMessage message;
  ComPtr<HostMessageHandler> handler;
  while (Next(&message, &handler)) {
    // Without a handler the message is dropped, as the interface says.
    if (handler && handler->HandleMessage(message) == kMessageLoopQuit) break;
    // Dropped before Next blocks, so an idle loop does not keep a replaced handler alive.
    handler = nullptr;
  }
  End();
}

bool ThreadedMessageLoop::Next(HostMessage* message, ComPtr<HostMessageHandler>* handler) {
  std::unique_lock<std::mutex> hold(mutex_);
  queue_changed_.wait(hold, [this] { return stop_requested_ || !queue_.empty(); });
  // Checked before the queue, so a stop wins over messages still waiting.
  if (stop_requested_) return false;
  *message = queue_.front();
  queue_.pop_front();
  *handler = handler_;
  return true;
}

void ThreadedMessageLoop::End() {
  ComPtr<HostEvent> event;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_ = true;
    // Emptied in the step that sets ended_, after which Post refuses, so nothing can be left
    // behind in the queue.
    queue_.clear();
    event = ended_event_;
  }
  if (event) (void)event->Signal();
}

}  // namespace signpost
