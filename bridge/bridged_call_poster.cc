/*
 * Turns typed arguments into call records and hands them to the bridge's message thread. Each
 * posting method creates a record for its kind, fills the fields that kind takes and moves its
 * reference into Post, which passes it on with the message or drops it on refusal. The two awaited
 * kinds go through Await, which clears their event and flag, posts through the same Post, then
 * blocks until completion or the time limit.
 */
#include "bridge/bridged_call_poster.h"

#include <algorithm>
#include <utility>

#include "bridge/async_call_bridge.h"
#include "bridge/bridge_message.h"

namespace signpost {

HResult BridgedCallPoster::PostKind1(const char* text, uint16_t short1) {
  ComPtr<BridgedCall> call = NewCall(CallKind::kKind1);
  if (!call) return E_OUTOFMEMORY;
  if (!call->SetText(text)) return E_OUTOFMEMORY;
  call->numbers().short1 = short1;
  return Post(std::move(call));
}

HResult BridgedCallPoster::PostKind3(int32_t long2) {
  ComPtr<BridgedCall> call = NewCall(CallKind::kKind3);
  if (!call) return E_OUTOFMEMORY;
  call->numbers().long2 = long2;
  return Post(std::move(call));
}

HResult BridgedCallPoster::PostKind4(const char* text, uint16_t short2, uint16_t short1,
                                     int32_t long2) {
  ComPtr<BridgedCall> call = NewCall(CallKind::kKind4);
  if (!call) return E_OUTOFMEMORY;
  if (!call->SetText(text)) return E_OUTOFMEMORY;
  CallNumbers& n = call->numbers();
  n.short2 = short2;
  n.short1 = short1;
  n.long2 = long2;
  return Post(std::move(call));
}

HResult BridgedCallPoster::PostKind5() {
  ComPtr<BridgedCall> call = NewCall(CallKind::kKind5);
  return call ? Post(std::move(call)) : E_OUTOFMEMORY;
}

HResult BridgedCallPoster::PostKind6() {
  ComPtr<BridgedCall> call = NewCall(CallKind::kKind6);
  return call ? Post(std::move(call)) : E_OUTOFMEMORY;
}

HResult BridgedCallPoster::PostKind8(int32_t long3) {
  ComPtr<BridgedCall> call = NewCall(CallKind::kKind8);
  if (!call) return E_OUTOFMEMORY;
  call->numbers().long3 = long3;
  return Post(std::move(call));
}

HResult BridgedCallPoster::AwaitKind2(int32_t long1, uint16_t short2, uint16_t short1,
                                      uint32_t timeout_ms) {
  ComPtr<BridgedCall> call = NewCall(CallKind::kKind2);
  if (!call) return E_OUTOFMEMORY;
  CallNumbers& n = call->numbers();
  n.long1 = long1;
  n.short2 = short2;
  n.short1 = short1;
  // The event and the flag must belong to the same kind as the record; Await cannot check that
  // they match.
  return Await(std::move(call), bridge_->call_two_done(), bridge_->call_two_succeeded_, timeout_ms);
}

HResult BridgedCallPoster::AwaitKind9(int32_t long1, uint16_t short2, uint16_t short3,
                                      uint16_t short1, int32_t long2, uint32_t timeout_ms) {
  ComPtr<BridgedCall> call = NewCall(CallKind::kKind9);
  if (!call) return E_OUTOFMEMORY;
  CallNumbers& n = call->numbers();
  n.long1 = long1;
  n.short2 = short2;
  n.short3 = short3;
  n.short1 = short1;
  n.long2 = long2;
  return Await(std::move(call), bridge_->call_nine_done(), bridge_->call_nine_succeeded_,
               timeout_ms);
}

ComPtr<BridgedCall> BridgedCallPoster::NewCall(CallKind kind) const {
  return ComPtr<BridgedCall>(BridgedCall::Create(bridge_, kind));
}

// The reference `call` holds travels with the message when Post queues it.
HResult BridgedCallPoster::Post(ComPtr<BridgedCall> call) const {
  // On both failure paths `call` still owns its reference, so leaving the function releases the
  // record.
  HostMessageThread* thread = bridge_->message_thread();
  if (!thread) return E_FAIL;
  HResult hr = thread->Post(BridgeCallMessage(bridge_, call.Get()), 0);
  // The thread may already have run and released the record, so past this point nothing here may
  // read it. Detach forgets the pointer without releasing; skipping it would drop a reference the
  // message owns.
  if (hr == S_OK) call.Detach();
  return hr;
}

HResult BridgedCallPoster::Await(ComPtr<BridgedCall> call, HostEvent* done,
                                 std::atomic<uint32_t>& succeeded, uint32_t timeout_ms) {
  HostMessageThread* thread = bridge_->message_thread();
  // Tested before the mutex is taken: a message thread blocked there would stall the very call the
  // current holder waits for.
  if (!done || !thread || thread->IsCurrentThread() == S_OK) return E_FAIL;
  // Held through the wait and the final load, since all of these steps use shared state. Time
  // spent queuing here does not count against `timeout_ms`.
  std::lock_guard<std::mutex> one_at_a_time(awaited_call_);
  (void)done->Reset();
  // Both resets come before the post, because the call may finish before Post returns and a later
  // reset would wipe out its outcome.
  succeeded.store(0);
  HResult hr = Post(std::move(call));
  if (hr != S_OK) return hr;
  // A negative wait would mean no limit, which a closed object would turn into a hang.
  hr = done->Wait(static_cast<int32_t>(std::min<uint32_t>(timeout_ms, INT32_MAX)));
  if (hr != S_OK) return hr;
  return succeeded.load() ? S_OK : E_FAIL;
}

}  // namespace signpost
