#include "bridge/bridge_registry.h"

#include <new>
#include <utility>

#include "bridge/async_call_bridge.h"
#include "bridge/bridge_message.h"
#include "bridge/scoped_host_lock.h"

namespace signpost {
namespace {

constexpr int32_t kWaitWithoutLimit = -1;

uintptr_t KeyOf(AsyncCallBridge* bridge) { return reinterpret_cast<uintptr_t>(bridge); }

}  // namespace

BridgeRegistry::BridgeRegistry(BridgeRegistryServices services)
    : message_thread_(std::move(services.message_thread)),
      lock_(std::move(services.lock)),
      thread_ended_(std::move(services.thread_ended)),
      first_held_(std::move(services.first_held)),
      second_held_(std::move(services.second_held)) {}

BridgeRegistry::~BridgeRegistry() = default;

HResult BridgeRegistry::Add(AsyncCallBridge* bridge) {
  if (!bridge) return E_FAIL;
  ScopedHostLock hold(lock_.Get());
  if (shutting_down()) return E_FAIL;
  if (!bridges_) {
    bridges_.reset(new (std::nothrow) IntTable());
    if (!bridges_) return E_OUTOFMEMORY;
  }
  if (bridges_->Lookup(KeyOf(bridge), nullptr)) return E_FAIL;
  return bridges_->Set(KeyOf(bridge), KeyOf(bridge)) != 0 ? S_OK : E_OUTOFMEMORY;
}

HResult BridgeRegistry::Remove(AsyncCallBridge* bridge) {
  ScopedHostLock hold(lock_.Get());
  if (shutting_down() || !bridges_) return E_FAIL;
  return bridges_->RemoveKey(KeyOf(bridge)) ? S_OK : E_FAIL;
}

int32_t BridgeRegistry::BridgeCount() {
  ScopedHostLock hold(lock_.Get());
  return bridges_ ? bridges_->LiveCount() : 0;
}

void BridgeRegistry::Shutdown() {
  {
    ScopedHostLock hold(lock_.Get());
    shutting_down_.store(1);
    if (HasLiveBridges()) ForEachBridge([](AsyncCallBridge& bridge) { bridge.Detach(); });
  }
  // Outside the lock, and while the thread still runs: each close call runs on that thread.
  // Add and Remove are refused from now on, so the table holds still.
  if (HasLiveBridges()) {
    ForEachBridge([](AsyncCallBridge& bridge) {
      bridge.Stop();
      bridge.Dispose();  // may destroy the bridge; nothing touches it afterwards
    });
  }
  EndMessageThread();
  first_held_ = nullptr;
  thread_ended_ = nullptr;
  if (bridges_) {
    bridges_->Clear();
    bridges_->ReleaseStorage();
    bridges_.reset();
  }
  lock_ = nullptr;
  second_held_ = nullptr;
}

void BridgeRegistry::ForEachBridge(void (*action)(AsyncCallBridge& bridge)) {
  for (const auto& entry : *bridges_) action(*reinterpret_cast<AsyncCallBridge*>(entry.value));
}

// A refused quit message means the thread will not end by itself, so its end is not
// awaited; the thread is still closed and released.
void BridgeRegistry::EndMessageThread() {
  if (!message_thread_) return;
  if (message_thread_->Post(RegistryQuitMessage(), 0) == S_OK && thread_ended_) {
    (void)thread_ended_->Wait(kWaitWithoutLimit);
  }
  (void)message_thread_->Close(0);
  message_thread_ = nullptr;
}

}  // namespace signpost
