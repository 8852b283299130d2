#pragma once
// BridgeMessageHandler: the bridge's side of a HostMessageThread. On that thread it runs each
// BridgeCallMessage's call (Invoke, then the one Release the message carries), signals the
// target bridge's ClosedNotice for a BridgeClosedMessage, and ends the loop for a
// RegistryQuitMessage. Other messages are ignored.

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_threading.h"

namespace signpost {

class BridgeMessageHandler final : public Component<BridgeMessageHandler, HostMessageHandler> {
 public:
  // Sets a new handler on `thread` and `ended` as its ended event (when given), so that a
  // BridgeRegistry holding `ended` as its threadEnded can wait for the thread's end.
  static HResult Install(HostMessageThread* thread, HostEvent* ended);

  // Slot 3. The target of a BridgeClosedMessage must still be alive: AsyncCallBridge::Stop
  // waits for the notice before the bridge can go away.
  HResult HandleMessage(const HostMessage& message) override;

 private:
  ~BridgeMessageHandler() override = default;
};

}  // namespace signpost
