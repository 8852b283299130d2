#pragma once
// AsyncCallBridge: lets code on any thread have the operations of one BridgedObject carried
// out on the single thread that owns it, the thread of a HostMessageThread. Each operation
// travels as a BridgedCall in a BridgeCallMessage; BridgeMessageHandler runs it there.

#include <atomic>
#include <cstdint>

#include "bridge/bridged_object.h"
#include "host/com_ptr.h"
#include "host/host_threading.h"

namespace signpost {

// The host objects a bridge works with, filled by whoever sets the bridge up.
struct BridgeServices {
  ComPtr<HostMessageThread> message_thread;
  // Held around every forwarded operation and every test of closeDue.
  ComPtr<HostLock> lock;
  // Each event is optional; a missing one is neither signalled nor waited on.
  ComPtr<HostEvent> call_two_done;
  ComPtr<HostEvent> close_done;
  ComPtr<HostEvent> closed_notice;
  ComPtr<HostEvent> call_nine_done;
};

class AsyncCallBridge {
 public:
  // `object` is borrowed, never freed by the bridge, and must stay alive until the close
  // call has run: its EndClose is the last operation the bridge calls. `status` is the
  // result of setting the bridge up; E_OUTOFMEMORY marks a bridge that posts no close.
  AsyncCallBridge(BridgedObject* object, uint16_t mode, BridgeServices services,
                  HResult status = S_OK);
  AsyncCallBridge(const AsyncCallBridge&) = delete;
  AsyncCallBridge& operator=(const AsyncCallBridge&) = delete;

  // Posts the close call and then a BridgeClosedMessage, once per setting of closeDue.
  // Any thread. The bridge must stay alive until both have been handled (Stop waits for
  // that). Answers E_OUTOFMEMORY, with closeDue still set, when the call record cannot be
  // allocated; otherwise S_OK, whatever Post answered.
  HResult PostClose();
  // Runs Close when closed is 0, then PostClose, then waits without limit for CloseDone and
  // then ClosedNotice (those that exist). Must not run on the bridge's message thread.
  void Stop();

  // The owner's operations, declared in this order on purpose. Close runs from Stop when
  // closed is 0. Detach runs from BridgeRegistry::Shutdown under the registry's lock and
  // must not call into the registry. Dispose runs from Shutdown after Stop; it may destroy
  // the bridge. The defaults do nothing.
  virtual void Close();
  virtual void Detach();
  virtual void Dispose();
  virtual ~AsyncCallBridge();

  HResult status() const { return status_; }
  uint16_t mode() const { return mode_; }
  // Null once the close call has run.
  BridgedObject* object() const { return object_.load(); }
  HostMessageThread* message_thread() const { return services_.message_thread.Get(); }
  HostLock* lock() const { return services_.lock.Get(); }
  HostEvent* call_two_done() const { return services_.call_two_done.Get(); }
  HostEvent* close_done() const { return services_.close_done.Get(); }
  HostEvent* closed_notice() const { return services_.closed_notice.Get(); }
  HostEvent* call_nine_done() const { return services_.call_nine_done.Get(); }

  // The flags are 0 or 1. The owner sets closeDue (under the bridge lock) and closed; the
  // calls set the others.
  uint32_t mode_two_succeeded() const { return mode_two_succeeded_.load(); }
  uint32_t close_due() const { return close_due_.load(); }
  uint32_t closed() const { return closed_.load(); }
  uint32_t call_two_succeeded() const { return call_two_succeeded_.load(); }
  uint32_t call_nine_succeeded() const { return call_nine_succeeded_.load(); }
  void SetCloseDue(uint32_t value) { close_due_.store(value); }
  void SetClosed(uint32_t value) { closed_.store(value); }

 private:
  // The call records write the call outcomes and forget the object on the message thread;
  // the poster clears an outcome before it awaits a new one.
  friend class BridgedCall;
  friend class BridgedCallPoster;

  // E_FAIL without a message thread; otherwise what Post answers.
  HResult PostMessage(const HostMessage& message);

  const HResult status_;
  const uint16_t mode_;
  // Atomic because any thread may read it; only the close call, on the message thread,
  // changes it.
  std::atomic<BridgedObject*> object_;
  const BridgeServices services_;
  std::atomic<uint32_t> mode_two_succeeded_{0};
  std::atomic<uint32_t> close_due_{0};
  std::atomic<uint32_t> closed_{0};
  std::atomic<uint32_t> call_two_succeeded_{0};
  std::atomic<uint32_t> call_nine_succeeded_{0};
};

}  // namespace signpost
