/*
 * Implements the shared test pieces around one real message loop. Each message passes through
 * MessageRecorder, which notes it and then lets a real BridgeMessageHandler act on it, while
 * events and bridges record how they were used. The recording state is written on one thread and
 * read on another, so it sits behind mutexes or in atomics.
 */
#include "bridge/bridge_test_fixture.h"

#include <utility>

#include "bridge/bridge_message.h"
#include "bridge/scoped_host_lock.h"

namespace signpost {

void EventLog::Add(std::string entry) {
  std::lock_guard<std::mutex> hold(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> EventLog::Entries() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_;
}

MessageRecorder::MessageRecorder(EventLog* log) : log_(log), handler_(new BridgeMessageHandler) {}

HResult MessageRecorder::HandleMessage(const HostMessage& message) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Stored before the message is handled, so a test woken by its effect already finds it in
    // IdsFor. The mutex is left before handling, which may run a whole call.
    messages_.push_back(message);
  }
  if (message.id == kRegistryQuitMessage && log_) log_->Add("quit");
  return handler_->HandleMessage(message);
}

std::vector<uint32_t> MessageRecorder::IdsFor(const void* target) const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<uint32_t> ids;
  for (const HostMessage& message : messages_) {
    if (message.target == reinterpret_cast<uintptr_t>(target)) ids.push_back(message.id);
  }
  return ids;
}

ProbeEvent::ProbeEvent(MutexLock* lock) : lock_(lock), event_(new ManualResetEvent) {}

HResult ProbeEvent::Signal() {
  if (lock_ && lock_->HeldByCurrentThread()) ++signals_under_lock_;
  // Counted before the inner event is signalled, so a waiter that wakes up reads a count that
  // includes this signal.
  ++signals_;
  return event_->Signal();
}

OwnedBridge::OwnedBridge(std::string name, EventLog* log, BridgedObject* object,
                         BridgeServices services, HResult status, MutexLock* watched)
    : AsyncCallBridge(object, 1, std::move(services), status),
      name_(std::move(name)),
      log_(log),
      watched_(watched) {}

void OwnedBridge::Close() {
  log_->Add(name_ + " Close");
  // Both flags change under the bridge's lock; the log entry is written before it is taken.
  ScopedHostLock hold(lock());
  SetClosed(1);
  SetCloseDue(1);
}

void OwnedBridge::Detach() { log_->Add(name_ + " Detach" + Held()); }
void OwnedBridge::Dispose() { log_->Add(name_ + " Dispose" + Held()); }

std::string OwnedBridge::Held() const {
  return watched_ && watched_->HeldByCurrentThread() ? " locked" : "";
}

BridgeTest::BridgeTest()
    : loop_(new ThreadedMessageLoop),
      lock_(new MutexLock),
      ended_(new ManualResetEvent),
      recorder_(new MessageRecorder(&log_)),
      object_(loop_.Get(), lock_.Get()) {
  // The handler and the ended event are in place before a test can post anything.
  EXPECT_EQ(loop_->SetHandler(recorder_.Get()), S_OK);
  EXPECT_EQ(loop_->SetEndedEvent(ended_.Get()), S_OK);
}

BridgeTest::~BridgeTest() {
  EndLoop();
  EXPECT_EQ(loop_->Close(0), S_OK);
}

BridgeServices BridgeTest::Services(bool with_events) {
  BridgeServices services;
  services.message_thread = ComPtr<HostMessageThread>(loop_.Get());
  services.lock = ComPtr<HostLock>(lock_.Get());
  if (with_events) {
    services.call_two_done = MakeCounted<ProbeEvent>(lock_.Get());
    services.close_done = MakeCounted<ProbeEvent>(lock_.Get());
    services.closed_notice = MakeCounted<ProbeEvent>(lock_.Get());
    services.call_nine_done = MakeCounted<ProbeEvent>(lock_.Get());
  }
  return services;
}

// Posts a closed message for a temporary bridge whose only service is the notice, and waits for
// it. The fence may leave the stack as soon as Wait returns, because the handler holds its own
// reference to the event while signalling. Calling this on the loop's own thread would block
// forever.
void BridgeTest::Drain() {
  auto notice = MakeCounted<ManualResetEvent>();
  BridgeServices services;
  services.closed_notice = ComPtr<HostEvent>(notice.Get());
  AsyncCallBridge fence(nullptr, 0, std::move(services));
  ASSERT_EQ(loop_->Post(BridgeClosedMessage(&fence), 0), S_OK);
  EXPECT_EQ(notice->Wait(-1), S_OK);
}

void BridgeTest::EndLoop() {
  // A refused post means the loop has already ended, as after a registry shutdown. Waiting then
  // could hang, since a test may have replaced ended_ with another event.
  if (loop_->Post(RegistryQuitMessage(), 0) == S_OK) {
    EXPECT_EQ(ended_->Wait(-1), S_OK);
  }
}

}  // namespace signpost
