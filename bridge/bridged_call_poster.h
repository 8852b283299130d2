#pragma once
// BridgedCallPoster: the posting side of the call kinds other than the close call. It creates
// the call record, fills its fields from typed arguments in the order the object's operation
// takes them, and posts it; for kinds 2 and 9 it also waits for the outcome.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "bridge/bridged_call.h"
#include "host/com_ptr.h"
#include "host/host_threading.h"

namespace signpost {

class AsyncCallBridge;

class BridgedCallPoster {
 public:
  // `bridge` is a back link and must outlive the poster. Keep one poster per bridge: the
  // awaited kinds share the bridge's completion events and flags, so the poster lets one
  // awaited call through at a time.
  explicit BridgedCallPoster(AsyncCallBridge* bridge) : bridge_(bridge) {}
  BridgedCallPoster(const BridgedCallPoster&) = delete;
  BridgedCallPoster& operator=(const BridgedCallPoster&) = delete;

  // Any thread. Each answers S_OK when queued, what Post answered when it was refused
  // (the call is then freed), E_FAIL without a message thread, E_OUTOFMEMORY without
  // memory for the record. A call that finds the object closed does nothing.
  HResult PostKind1(const char* text, uint16_t short1);
  HResult PostKind3(int32_t long2);
  HResult PostKind4(const char* text, uint16_t short2, uint16_t short1, int32_t long2);
  HResult PostKind5();
  HResult PostKind6();
  HResult PostKind8(int32_t long3);

  // Any thread but the message thread. Posts the call and waits up to `timeout_ms` for its
  // completion event. S_OK when the operation answered as success (exactly 0 for kind 2,
  // not negative for kind 9), E_FAIL when it answered otherwise, kWaitTimedOut when no
  // completion came: a call that finds the object closed signals nothing. E_FAIL without
  // posting when the bridge has no completion event for the kind or when called on the
  // message thread, where the call could not run before the wait ended.
  //
  // Before posting, the completion event is reset and the kind's success flag cleared, so
  // an earlier call's outcome is never read as this one's. A call that timed out while the
  // object was still open may still complete later and be taken for the next awaited call.
  HResult AwaitKind2(int32_t long1, uint16_t short2, uint16_t short1, uint32_t timeout_ms);
  HResult AwaitKind9(int32_t long1, uint16_t short2, uint16_t short3, uint16_t short1,
                     int32_t long2, uint32_t timeout_ms);

 private:
  ComPtr<BridgedCall> NewCall(CallKind kind) const;
  HResult Post(ComPtr<BridgedCall> call) const;
  HResult Await(ComPtr<BridgedCall> call, HostEvent* done, std::atomic<uint32_t>& succeeded,
                uint32_t timeout_ms);

  AsyncCallBridge* const bridge_;  // back link, see the constructor
  std::mutex awaited_call_;
};

}  // namespace signpost
