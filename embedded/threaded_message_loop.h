#pragma once
// ThreadedMessageLoop: a HostMessageThread over one std::thread and a queue, for tests and the
// embedded host. The thread starts at construction and hands messages, in posting order, to
// the handler until the handler answers kMessageLoopQuit or Close stops it. When the loop
// ends, messages still queued are dropped and the ended event is signalled.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_threading.h"

namespace signpost {

class ThreadedMessageLoop final : public Component<ThreadedMessageLoop, HostMessageThread> {
 public:
  ThreadedMessageLoop();

  HResult SetHandler(HostMessageHandler* handler) override;
  // Set after the loop has ended, the event is signalled at once.
  HResult SetEndedEvent(HostEvent* ended) override;
  HResult IsCurrentThread() override;
  // Stops a loop that is still running (after the message in hand), joins the thread and
  // drops the handler and the ended event. E_FAIL for flags other than 0 or on the loop's
  // own thread.
  HResult Close(uint32_t flags) override;
  HResult Post(const HostMessage& message, uint32_t flags) override;

 private:
  // The last reference must not be dropped on the loop's own thread, which cannot join
  // itself.
  ~ThreadedMessageLoop() override;

  void Run();
  // The next message and the handler to give it to; false once the loop is to stop.
  bool Next(HostMessage* message, ComPtr<HostMessageHandler>* handler);
  void End();

  std::mutex mutex_;
  std::condition_variable queue_changed_;
  std::deque<HostMessage> queue_;
  ComPtr<HostMessageHandler> handler_;
  ComPtr<HostEvent> ended_event_;
  bool stop_requested_ = false;
  bool ended_ = false;
  std::thread thread_;
  std::thread::id loop_id_;
};

}  // namespace signpost
