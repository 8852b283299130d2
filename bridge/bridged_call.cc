#include "bridge/bridged_call.h"

#include <new>

#include "bridge/async_call_bridge.h"
#include "bridge/bridged_object.h"
#include "bridge/scoped_host_lock.h"
#include "host/com_ptr.h"

namespace signpost {
namespace {

// The waiter woken here may destroy the bridge, and with it the bridge's reference to the
// event, before Signal has returned; our own reference keeps the event alive until then.
void SignalIfPresent(HostEvent* event) {
  ComPtr<HostEvent> held(event);
  if (held) (void)held->Signal();
}

}  // namespace

BridgedCall* BridgedCall::Create(AsyncCallBridge* bridge, CallKind kind) {
  return new (std::nothrow) BridgedCall(bridge, kind);
}

bool BridgedCall::SetText(const char* text) { return text_.Assign(text); }

const char* BridgedCall::text() const { return text_.Characters(); }

HResult BridgedCall::Invoke() {
  if (!bridge_) return S_OK;
  if (kind_ == CallKind::kCloseCall) {
    RunClose(*bridge_);
  } else if (kind_ >= CallKind::kKind1 && kind_ <= CallKind::kKind9) {
    Forward(*bridge_);
  }
  return S_OK;
}

void BridgedCall::Forward(AsyncCallBridge& bridge) const {
  // Only the close call, which runs on this same thread, forgets the object, so it cannot
  // vanish between this test and the call below.
  BridgedObject* object = bridge.object();
  if (!object) return;
  ScopedHostLock hold(bridge.lock());
  RecordOutcome(bridge, CallObject(*object));
}

HResult BridgedCall::CallObject(BridgedObject& object) const {
  const CallNumbers& n = numbers_;
  switch (kind_) {
    case CallKind::kKind1:
      return object.RunKind1(text(), n.short1);
    case CallKind::kKind2:
      return object.RunKind2(n.long1, n.short2, n.short1);
    case CallKind::kKind3:
      return object.RunKind3(n.long2);
    case CallKind::kKind4:
      return object.RunKind4(text(), n.short2, n.short1, n.long2);
    case CallKind::kKind5:
      return object.RunKind5();
    case CallKind::kKind6:
      return object.RunKind6();
    case CallKind::kKind8:
      return object.RunKind8(n.long3);
    case CallKind::kKind9:
      return object.RunKind9(n.long1, n.short2, n.short3, n.short1, n.long2);
    case CallKind::kCloseCall:
      break;
  }
  return S_OK;
}

// Runs inside the bridge lock: a waiter woken by the event finds the flags already written.
void BridgedCall::RecordOutcome(AsyncCallBridge& bridge, HResult result) const {
  if (kind_ == CallKind::kKind2) {
    // Exactly 0: a success code such as 1 does not count.
    if (result == S_OK) {
      if (bridge.mode() == 2) bridge.mode_two_succeeded_.store(1);
      bridge.call_two_succeeded_.store(1);
    }
    SignalIfPresent(bridge.call_two_done());
  } else if (kind_ == CallKind::kKind9) {
    bridge.call_nine_succeeded_.store(Succeeded(result) ? 1 : 0);
    SignalIfPresent(bridge.call_nine_done());
  }
}

void BridgedCall::RunClose(AsyncCallBridge& bridge) {
  if (BridgedObject* object = bridge.object()) {
    ScopedHostLock hold(bridge.lock());
    bridge.mode_two_succeeded_.store(0);
    (void)object->BeginClose();
    (void)object->EndClose();
    bridge.object_.store(nullptr);
  }
  // After the lock is left, so that a Stop woken here never finds it still held.
  SignalIfPresent(bridge.close_done());
}

}  // namespace signpost
