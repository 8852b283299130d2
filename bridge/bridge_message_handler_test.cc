/*
 * Checks the handler in two settings. The fixture tests post messages to a live thread and wait on
 * events before they look at the outcome, while the direct tests call HandleMessage on the test's
 * own thread or install the handler on a loop they create themselves. Lifetimes are checked
 * through a callback whose destructor sets a flag that the test owns.
 */
#include "bridge/bridge_message_handler.h"

#include <atomic>

#include "bridge/bridge_message.h"
#include "bridge/bridge_test_fixture.h"
#include "gtest/gtest.h"

namespace signpost {
namespace {

// Counts its runs, notes whether they happened on `thread`, and reports its destruction.
class CountingCallback final : public Component<CountingCallback, HostCallback> {
 public:
  CountingCallback(HostMessageThread* thread, std::atomic<bool>* destroyed)
      : thread_(thread), destroyed_(destroyed) {}
  HResult Invoke() override {
    ++runs;
    if (thread_->IsCurrentThread() == S_OK) ++runs_on_thread;
    return S_OK;
  }
  std::atomic<int> runs{0};
  std::atomic<int> runs_on_thread{0};

 private:
  ~CountingCallback() override { *destroyed_ = true; }
  ComPtr<HostMessageThread> thread_;
  std::atomic<bool>* destroyed_;
};

class BridgeMessageHandlerTest : public BridgeTest {};

TEST_F(BridgeMessageHandlerTest, CallMessageInvokesOnTheThreadThenReleasesOnce) {
  std::atomic<bool> destroyed{false};
  auto call = MakeCounted<CountingCallback>(loop_.Get(), &destroyed);
  call->AddRef();  // the message's reference
  ASSERT_EQ(loop_->Post(BridgeCallMessage(nullptr, call.Get()), 0), S_OK);
  // Messages are handled in order, so once the fence inside Drain is answered, the call before it
  // has been both invoked and released. Without this wait the counts below could still be 0.
  Drain();
  EXPECT_EQ(call->runs, 1);
  EXPECT_EQ(call->runs_on_thread, 1);
  // Drops the test's own reference. The object dies here only if the thread has already given back
  // the one added above.
  call = nullptr;
  EXPECT_TRUE(destroyed) << "the thread dropped the message's reference";
}

TEST_F(BridgeMessageHandlerTest, ClosedMessageSignalsTheTargetsNotice) {
  AsyncCallBridge bridge(&object_, 1, Services());
  ASSERT_EQ(loop_->Post(BridgeClosedMessage(&bridge), 0), S_OK);
  EXPECT_EQ(bridge.closed_notice()->Wait(-1), S_OK);
  // Exactly one signal on the notice and none on close_done: the closed message neither runs the
  // close call nor touches the bridged object.
  EXPECT_EQ(Probe(bridge.closed_notice())->signals(), 1);
  EXPECT_EQ(Probe(bridge.close_done())->signals(), 0);
  EXPECT_TRUE(object_.Calls().empty());
}

TEST_F(BridgeMessageHandlerTest, QuitMessageEndsTheThread) {
  ASSERT_EQ(loop_->Post(RegistryQuitMessage(), 0), S_OK);
  EXPECT_EQ(ended_->Wait(-1), S_OK);
  EXPECT_EQ(loop_->Post(RegistryQuitMessage(), 0), E_FAIL);
  EXPECT_EQ(log_.Entries(), (std::vector<std::string>{"quit"}));
}

TEST(BridgeMessageHandlerDirectTest, AnswersEachMessage) {
  auto handler = MakeCounted<BridgeMessageHandler>();
  BridgeServices no_notice;
  // With no services filled in, closed_notice() is empty, so the closed message for this bridge
  // takes the path that signals nothing.
  AsyncCallBridge bridge(nullptr, 1, std::move(no_notice));
  struct {
    HostMessage message;
    HResult expected;
  } cases[] = {
      {RegistryQuitMessage(), kMessageLoopQuit},
      {BridgeCallMessage(&bridge, nullptr), S_OK},
      {BridgeClosedMessage(nullptr), S_OK},
      {BridgeClosedMessage(&bridge), S_OK},
      {{1125, 0, 0, 0}, S_OK},
  };
  // The last case, 1125, is one past the call message's 1124 and matches no case label, so it
  // reaches the default branch.
  for (const auto& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.message.id));
    EXPECT_EQ(handler->HandleMessage(c.message), c.expected);
  }
}

TEST(BridgeMessageHandlerDirectTest, InstallSetsTheHandlerAndTheEndedEvent) {
  EXPECT_EQ(BridgeMessageHandler::Install(nullptr, nullptr), E_FAIL);
  auto loop = MakeCounted<ThreadedMessageLoop>();
  auto ended = MakeCounted<ManualResetEvent>();
  ASSERT_EQ(BridgeMessageHandler::Install(loop.Get(), ended.Get()), S_OK);
  ASSERT_EQ(loop->Post(RegistryQuitMessage(), 0), S_OK);
  EXPECT_EQ(ended->Wait(-1), S_OK);
  EXPECT_EQ(loop->Close(0), S_OK);
}

}  // namespace
}  // namespace signpost
