#include "bridge/async_call_bridge.h"

#include <utility>

#include "bridge/bridge_message.h"
#include "bridge/bridged_call.h"
#include "bridge/scoped_host_lock.h"

namespace signpost {
namespace {

constexpr int32_t kWaitWithoutLimit = -1;

void WaitIfPresent(HostEvent* event) {
  if (event) (void)event->Wait(kWaitWithoutLimit);
}

}  // namespace

AsyncCallBridge::AsyncCallBridge(BridgedObject* object, uint16_t mode, BridgeServices services,
                                 HResult status)
    : status_(status), mode_(mode), object_(object), services_(std::move(services)) {}

AsyncCallBridge::~AsyncCallBridge() = default;

void AsyncCallBridge::Close() {}
void AsyncCallBridge::Detach() {}
void AsyncCallBridge::Dispose() {}

HResult AsyncCallBridge::PostClose() {
  if (status_ == E_OUTOFMEMORY) return S_OK;
  ScopedHostLock hold(lock());
  if (!close_due_.exchange(0)) return S_OK;
  BridgedCall* call = BridgedCall::Create(this, CallKind::kCloseCall);
  if (!call) {
    close_due_.store(1);  // a later PostClose may still send the close
    return E_OUTOFMEMORY;
  }
  call->AddRef();  // handed to the message thread, which releases it after Invoke
  // A message that was not queued leaves its reference with us.
  if (PostMessage(BridgeCallMessage(this, call)) != S_OK) call->Release();
  (void)PostMessage(BridgeClosedMessage(this));
  return S_OK;
}

void AsyncCallBridge::Stop() {
  if (!closed()) Close();
  (void)PostClose();
  WaitIfPresent(close_done());
  WaitIfPresent(closed_notice());
}

HResult AsyncCallBridge::PostMessage(const HostMessage& message) {
  HostMessageThread* thread = message_thread();
  return thread ? thread->Post(message, 0) : E_FAIL;
}

}  // namespace signpost
