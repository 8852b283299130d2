/*
 * Checks what BridgeRegistry does at shutdown, mostly by comparing one log that the test thread
 * and the message thread both write to. Bridges log their owner operations, bridged objects log
 * their calls, the recorder logs the quit message and the held objects log their release, so a
 * single list shows the order across threads. Shutdown runs on the test thread, because it waits
 * for the message thread.
 */
#include "bridge/bridge_registry.h"

#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_message.h"
#include "bridge/bridge_test_fixture.h"
#include "gtest/gtest.h"

namespace signpost {
namespace {

using Entries = std::vector<std::string>;

// A host object that the registry only keeps alive; notes its destruction in the log.
class HeldObject final : public Component<HeldObject, Unknown> {
 public:
  HeldObject(std::string name, EventLog* log) : name_(std::move(name)), log_(log) {}

 private:
  ~HeldObject() override { log_->Add(name_ + " released"); }
  const std::string name_;
  EventLog* const log_;  // the fixture's; outlives the object
};

class BridgeRegistryTest : public BridgeTest {
 protected:
  // The registry gets a lock of its own, separate from the lock_ that the bridges use, so that "
  // locked" in the log can only mean the registry's lock. The held objects are handed over without
  // keeping a reference here, so their release shows up as soon as the registry lets go.
  BridgeRegistryTest() : registry_lock_(new MutexLock) {
    BridgeRegistryServices services;
    services.message_thread = ComPtr<HostMessageThread>(loop_.Get());
    services.lock = ComPtr<HostLock>(registry_lock_.Get());
    services.thread_ended = ComPtr<HostEvent>(ended_.Get());
    services.first_held = MakeCounted<HeldObject>("first", &log_);
    services.second_held = MakeCounted<HeldObject>("second", &log_);
    registry_ = std::make_unique<BridgeRegistry>(std::move(services));
  }

  // A bridge with its own recording object, whose close steps go into the log.
  OwnedBridge* AddBridge(const std::string& name) {
    auto object = std::make_unique<RecordingBridgedObject>(loop_.Get(), lock_.Get());
    object->SetObserver([this, name](const std::string& call) {
      // Runs on whichever thread calls the object; the suffix is how the expected logs tell a call
      // made on the message thread from one made elsewhere.
      log_.Add(name + " " + call + (loop_->IsCurrentThread() == S_OK ? " on thread" : ""));
    });
    bridges_.push_back(std::make_unique<OwnedBridge>(name, &log_, object.get(), Services(), S_OK,
                                                     registry_lock_.Get()));
    objects_.push_back(std::move(object));
    EXPECT_EQ(registry_->Add(bridges_.back().get()), S_OK);
    return bridges_.back().get();
  }

  ComPtr<MutexLock> registry_lock_;
  std::unique_ptr<BridgeRegistry> registry_;
  // Declared before bridges_ and so destroyed after it: the bridges hold plain pointers to these
  // objects.
  std::vector<std::unique_ptr<RecordingBridgedObject>> objects_;
  std::vector<std::unique_ptr<OwnedBridge>> bridges_;
};

TEST_F(BridgeRegistryTest, ShutdownWithoutBridgesPostsOnlyTheQuitMessage) {
  registry_->Shutdown();
  // The quit message has target 0, which is what IdsFor(nullptr) selects.
  EXPECT_EQ(recorder_->IdsFor(nullptr), (std::vector<uint32_t>{kRegistryQuitMessage}));
  EXPECT_EQ(ended_->IsSignalled(), S_OK);
  EXPECT_EQ(loop_->Post(RegistryQuitMessage(), 0), E_FAIL) << "the thread has ended";
  EXPECT_EQ(log_.Entries(), (Entries{"quit", "first released", "second released"}));
  EXPECT_TRUE(registry_->shutting_down());
}

TEST_F(BridgeRegistryTest, ShutdownStopsEveryBridgeOnTheThreadBeforeItQuits) {
  for (const char* name : {"a", "b", "c"}) AddBridge(name);
  registry_->Shutdown();
  // All three Detach calls come first, under the registry lock. Then a is closed and disposed of
  // completely before b is started, and b before c, with no " locked" on Dispose because the lock
  // has been left by then. "quit" follows the last Dispose, since the close calls need a running
  // thread.
  EXPECT_EQ(log_.Entries(), (Entries{
                                "a Detach locked",
                                "b Detach locked",
                                "c Detach locked",
                                "a Close",
                                "a BeginClose() on thread",
                                "a EndClose() on thread",
                                "a Dispose",
                                "b Close",
                                "b BeginClose() on thread",
                                "b EndClose() on thread",
                                "b Dispose",
                                "c Close",
                                "c BeginClose() on thread",
                                "c EndClose() on thread",
                                "c Dispose",
                                "quit",
                                "first released",
                                "second released",
                            }));
  for (const auto& bridge : bridges_) {
    // The close call stores null in the bridge once EndClose has returned.
    EXPECT_EQ(bridge->object(), nullptr);
    EXPECT_TRUE(Probe(bridge->closed_notice())->signalled());
  }
  EXPECT_EQ(registry_->BridgeCount(), 0);
}

TEST_F(BridgeRegistryTest, RemovedBridgesAreLeftAlone) {
  OwnedBridge* kept = AddBridge("kept");
  OwnedBridge* removed = AddBridge("removed");
  EXPECT_EQ(registry_->Add(kept), E_FAIL) << "already present";
  EXPECT_EQ(registry_->Add(nullptr), E_FAIL);
  EXPECT_EQ(registry_->Remove(removed), S_OK);
  EXPECT_EQ(registry_->Remove(removed), E_FAIL);
  EXPECT_EQ(registry_->BridgeCount(), 1);
  registry_->Shutdown();
  // The removed bridge got no close call, so it still has its object, while the kept one has
  // forgotten its own.
  EXPECT_NE(removed->object(), nullptr);
  EXPECT_EQ(kept->object(), nullptr);
}

TEST_F(BridgeRegistryTest, AddAndRemoveAreRefusedOnceShutdownHasBegun) {
  // A bridge whose Dispose tries both, as an owner tearing down might.
  struct Meddling : OwnedBridge {
    using OwnedBridge::OwnedBridge;
    void Dispose() override {
      added = registry->Add(this);
      removed = registry->Remove(this);
    }
    BridgeRegistry* registry = nullptr;
    // Both start as S_OK, so finding E_FAIL later proves that Dispose really ran and was refused.
    HResult added = S_OK, removed = S_OK;
  } meddling("m", &log_, &object_, Services());
  meddling.registry = registry_.get();
  ASSERT_EQ(registry_->Add(&meddling), S_OK);
  registry_->Shutdown();
  EXPECT_EQ(meddling.added, E_FAIL);
  EXPECT_EQ(meddling.removed, E_FAIL);
  // The flag stays set after Shutdown has ended, so a late Add is refused rather than starting a
  // new table.
  EXPECT_EQ(registry_->Add(&meddling), E_FAIL);
  registry_->Shutdown();  // a second shutdown finds nothing left to do
}

TEST_F(BridgeRegistryTest, RefusedQuitMessageSkipsTheWaitForTheThread) {
  // The thread ended under a different event, so the registry's one is never signalled;
  // waiting on it would hang the test.
  auto other_end = MakeCounted<ManualResetEvent>();
  ASSERT_EQ(loop_->SetEndedEvent(other_end.Get()), S_OK);
  ASSERT_EQ(loop_->Post(RegistryQuitMessage(), 0), S_OK);
  // Makes sure the thread is gone before Shutdown posts its own quit message, so that Post answers
  // E_FAIL and the wait is skipped.
  ASSERT_EQ(other_end->Wait(-1), S_OK);
  registry_->Shutdown();
  EXPECT_NE(ended_->IsSignalled(), S_OK);
  // "quit" appears once: the registry's refused message never reached the recorder. The held
  // objects are released even so.
  EXPECT_EQ(log_.Entries(), (Entries{"quit", "first released", "second released"}));
}

}  // namespace
}  // namespace signpost
