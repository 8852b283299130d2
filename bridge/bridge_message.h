#pragma once
// The three messages the bridge posts to a HostMessageThread. Every message is built on the
// poster's stack as {id, target, payload, reserved 0}; words that carry objects are
// pointer-sized, and Post copies the record before it returns.

#include <cstdint>

#include "host/host_callback.h"
#include "host/host_threading.h"

namespace signpost {

class AsyncCallBridge;

constexpr uint32_t kBridgeCallMessage = 1124;    // 0x464
constexpr uint32_t kBridgeClosedMessage = 1129;  // 0x469
constexpr uint32_t kRegistryQuitMessage = 1224;  // 0x4C8

// Carries one reference to `call`, which the message thread releases after Invoke.
inline HostMessage BridgeCallMessage(AsyncCallBridge* bridge, HostCallback* call) {
  return {kBridgeCallMessage, reinterpret_cast<uintptr_t>(bridge),
          reinterpret_cast<uintptr_t>(call), 0};
}

// Signals the bridge's ClosedNotice on the message thread.
inline HostMessage BridgeClosedMessage(AsyncCallBridge* bridge) {
  return {kBridgeClosedMessage, reinterpret_cast<uintptr_t>(bridge), 0, 0};
}

// Ends the message thread's loop.
inline HostMessage RegistryQuitMessage() { return {kRegistryQuitMessage, 0, 0, 0}; }

}  // namespace signpost
