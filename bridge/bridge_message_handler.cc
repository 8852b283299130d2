/*
 * Turns messages taken off a HostMessageThread back into work for the bridge. Install gives a
 * thread its handler, and HandleMessage then picks the action by id, reading the payload as a call
 * to run or the target as a bridge to notify. A null pointer is skipped and still answers S_OK;
 * the quit message alone gets a different answer, which ends the loop.
 */
#include "bridge/bridge_message_handler.h"

#include <new>

#include "bridge/async_call_bridge.h"
#include "bridge/bridge_message.h"
#include "host/host_callback.h"

namespace signpost {
namespace {

void RunCall(uintptr_t payload) {
  auto* call = reinterpret_cast<HostCallback*>(payload);
  if (!call) return;
  (void)call->Invoke();
  // Gives back the reference the message carried, whatever Invoke answered, since its result is
  // dropped.
  call->Release();
}

void SignalClosedNotice(uintptr_t target) {
  auto* bridge = reinterpret_cast<AsyncCallBridge*>(target);
  if (!bridge) return;
  // Once signalled, Stop returns and the bridge may be destroyed while Signal still runs.
  ComPtr<HostEvent> notice(bridge->closed_notice());
  if (notice) (void)notice->Signal();
}

}  // namespace

HResult BridgeMessageHandler::Install(HostMessageThread* thread, HostEvent* ended) {
  if (!thread) return E_FAIL;
  ComPtr<BridgeMessageHandler> handler(new (std::nothrow) BridgeMessageHandler);
  if (!handler) return E_OUTOFMEMORY;
  HResult hr = thread->SetHandler(handler.Get());
  if (Failed(hr)) return hr;
  return ended ? thread->SetEndedEvent(ended) : S_OK;
}

HResult BridgeMessageHandler::HandleMessage(const HostMessage& message) {
  switch (message.id) {
    case kBridgeCallMessage:
      RunCall(message.payload);
      return S_OK;
    case kBridgeClosedMessage:
      SignalClosedNotice(message.target);
      return S_OK;
    case kRegistryQuitMessage:
      return kMessageLoopQuit;
    default:
      return S_OK;
  }
}

}  // namespace signpost
