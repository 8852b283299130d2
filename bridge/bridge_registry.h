#pragma once
// BridgeRegistry: owns the set of bridges that share one message thread and, at shutdown,
// stops every bridge while the thread still runs and then ends the thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/com_ptr.h"
#include "host/host_threading.h"
#include "host/unknown.h"
#include "support/int_table.h"

namespace signpost {

class AsyncCallBridge;

// The host objects a registry works with, filled by whoever sets it up.
struct BridgeRegistryServices {
  ComPtr<HostMessageThread> message_thread;
  ComPtr<HostLock> lock;
  // Must be the message thread's ended event (BridgeMessageHandler::Install sets it).
  ComPtr<HostEvent> thread_ended;
  // Objects the registry only keeps alive: Shutdown releases the first once the thread
  // has ended and the second last of all.
  ComPtr<Unknown> first_held;
  ComPtr<Unknown> second_held;
};

class BridgeRegistry {
 public:
  explicit BridgeRegistry(BridgeRegistryServices services);
  BridgeRegistry(const BridgeRegistry&) = delete;
  BridgeRegistry& operator=(const BridgeRegistry&) = delete;
  // Releases whatever Shutdown has not; it stops nothing and waits for nothing.
  ~BridgeRegistry();

  // Any thread, under the registry lock. The bridge is a back link, keyed by its address;
  // it must stay alive until it is removed or Shutdown has disposed of it. Both answer
  // E_FAIL once Shutdown has begun (a bridge added then would never be stopped) and must
  // not still be running when Shutdown ends. Add: E_FAIL for null or a bridge already
  // present, E_OUTOFMEMORY. Remove: E_FAIL when the bridge is not present.
  HResult Add(AsyncCallBridge* bridge);
  HResult Remove(AsyncCallBridge* bridge);

  // Detaches every bridge under the registry lock, then stops and disposes of each outside
  // it (in the order they were added while nothing was removed), then ends the message
  // thread and releases everything. Must not run on the message thread: it waits without
  // limit for each close and for the thread's end. A second call does nothing.
  void Shutdown();

  bool shutting_down() const { return shutting_down_.load() != 0; }
  // The number of bridges; 0 once Shutdown has ended.
  int32_t BridgeCount();

 private:
  bool HasLiveBridges() const { return bridges_ && bridges_->LiveCount() > 0; }
  void ForEachBridge(void (*action)(AsyncCallBridge& bridge));
  void EndMessageThread();

  ComPtr<HostMessageThread> message_thread_;
  ComPtr<HostLock> lock_;
  ComPtr<HostEvent> thread_ended_;
  ComPtr<Unknown> first_held_;
  ComPtr<Unknown> second_held_;
  // Keys and values are the bridges' addresses. Created by the first Add.
  std::unique_ptr<IntTable> bridges_;
  std::atomic<uint32_t> shutting_down_{0};
};

}  // namespace signpost
