#pragma once
// The pieces the bridge tests share: a real message thread running the bridge's handler,
// a recorder of the messages it handles, events that note how they were signalled, and a
// log that keeps the order of what happened on every thread.

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bridge/async_call_bridge.h"
#include "bridge/bridge_message_handler.h"
#include "bridge/testing/recording_bridged_object.h"
#include "embedded/manual_reset_event.h"
#include "embedded/mutex_lock.h"
#include "embedded/threaded_message_loop.h"
#include "gtest/gtest.h"
#include "host/com_ptr.h"
#include "host/component.h"

namespace signpost {

class EventLog {
 public:
  void Add(std::string entry);
  std::vector<std::string> Entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Notes every message's id and target, then hands it to a real BridgeMessageHandler.
class MessageRecorder final : public Component<MessageRecorder, HostMessageHandler> {
 public:
  // A quit message also goes into `log` as "quit".
  explicit MessageRecorder(EventLog* log);
  HResult HandleMessage(const HostMessage& message) override;
  // The ids of the messages handled for `target`, in order.
  std::vector<uint32_t> IdsFor(const void* target) const;

 private:
  ~MessageRecorder() override = default;

  EventLog* const log_;  // the fixture's; outlives the loop
  ComPtr<BridgeMessageHandler> handler_;
  mutable std::mutex mutex_;
  std::vector<HostMessage> messages_;
};

// A manual-reset event that counts its signals and notes whether `lock` was held by the
// signalling thread each time.
class ProbeEvent final : public Component<ProbeEvent, HostEvent> {
 public:
  explicit ProbeEvent(MutexLock* lock);
  HResult Reset() override { return event_->Reset(); }
  HResult Signal() override;
  HResult IsSignalled() override { return event_->IsSignalled(); }
  HResult ReservedSlot6() override { return E_FAIL; }
  HResult Wait(int32_t milliseconds) override {
    ++waits_;
    return event_->Wait(milliseconds);
  }

  int waits() const { return waits_.load(); }
  int signals() const { return signals_.load(); }
  int signals_under_lock() const { return signals_under_lock_.load(); }
  bool signalled() { return IsSignalled() == S_OK; }

 private:
  ~ProbeEvent() override = default;

  ComPtr<MutexLock> lock_;
  ComPtr<ManualResetEvent> event_;
  std::atomic<int> waits_{0};
  std::atomic<int> signals_{0};
  std::atomic<int> signals_under_lock_{0};
};

// A bridge whose owner's operations go into a log as "<name> Close" and so on. Close does
// what an owner's Close does: it marks the bridge closed and due for its close call.
// Detach and Dispose add " locked" when `watched` is held by the calling thread.
class OwnedBridge : public AsyncCallBridge {
 public:
  OwnedBridge(std::string name, EventLog* log, BridgedObject* object, BridgeServices services,
              HResult status = S_OK, MutexLock* watched = nullptr);
  void Close() override;
  void Detach() override;
  void Dispose() override;

 private:
  std::string Held() const;

  const std::string name_;
  EventLog* const log_;       // outlives the bridge
  MutexLock* const watched_;  // outlives the bridge
};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest();
  ~BridgeTest() override;

  // The fixture's thread and lock, with a fresh ProbeEvent for each event when asked.
  BridgeServices Services(bool with_events = true);
  // Returns once the loop has handled every message posted before the call.
  void Drain();
  // Ends the loop the way the registry does: a quit message, then the ended event.
  void EndLoop();

  static ProbeEvent* Probe(HostEvent* event) { return static_cast<ProbeEvent*>(event); }

  EventLog log_;
  ComPtr<ThreadedMessageLoop> loop_;
  ComPtr<MutexLock> lock_;
  ComPtr<ManualResetEvent> ended_;
  ComPtr<MessageRecorder> recorder_;
  RecordingBridgedObject object_;
};

}  // namespace signpost
