/*
 * Checks how a bridge closes: PostClose sends a close call and then a notice to the message
 * thread, and Stop waits for both. The tests compare the message ids recorded for a bridge, the
 * calls its object received and the counts kept by the event probes. Cases that expect nothing to
 * be posted drain the thread first, so that a stray message would have shown up.
 */
#include "bridge/async_call_bridge.h"

#include <string>
#include <vector>

#include "bridge/bridge_message.h"
#include "bridge/bridge_test_fixture.h"
#include "gtest/gtest.h"

namespace signpost {
namespace {

using Ids = std::vector<uint32_t>;
using Calls = std::vector<std::string>;

const Calls kClosed = {"BeginClose()", "EndClose()"};

class AsyncCallBridgeTest : public BridgeTest {};

TEST_F(AsyncCallBridgeTest, PostCloseSendsTheCloseAndTheNoticeOncePerCloseDue) {
  AsyncCallBridge bridge(&object_, 2, Services());
  bridge.SetCloseDue(1);
  EXPECT_EQ(bridge.PostClose(), S_OK);
  EXPECT_EQ(bridge.close_due(), 0u);
  // The notice is posted after the close call, so once it arrives the close has been handled and
  // the checks below need no further wait.
  EXPECT_EQ(bridge.closed_notice()->Wait(-1), S_OK);
  EXPECT_EQ(recorder_->IdsFor(&bridge), (Ids{kBridgeCallMessage, kBridgeClosedMessage}));
  EXPECT_EQ(Probe(bridge.close_done())->signals(), 1);
  EXPECT_EQ(bridge.object(), nullptr);

  // The first call exchanged closeDue to 0, so this one returns before it creates a call record.
  EXPECT_EQ(bridge.PostClose(), S_OK);
  Drain();
  EXPECT_EQ(recorder_->IdsFor(&bridge).size(), 2u) << "closeDue was already clear";
  EXPECT_EQ(object_.Calls(), kClosed);
  EXPECT_TRUE(object_.Misplaced().empty());
}

TEST_F(AsyncCallBridgeTest, BridgeWhoseSetupRanOutOfMemoryPostsNoClose) {
  AsyncCallBridge bridge(&object_, 2, Services(), E_OUTOFMEMORY);
  bridge.SetCloseDue(1);
  EXPECT_EQ(bridge.PostClose(), S_OK);
  Drain();
  EXPECT_TRUE(recorder_->IdsFor(&bridge).empty());
  // PostClose tests the status before it exchanges the flag, which therefore stays set.
  EXPECT_EQ(bridge.close_due(), 1u);
  EXPECT_NE(bridge.object(), nullptr);
}

TEST_F(AsyncCallBridgeTest, StopClosesAnOpenBridgeThroughItsOwnerAndWaits) {
  OwnedBridge bridge("bridge", &log_, &object_, Services());
  // The test never sets closeDue itself; the messages expected below are posted only if the
  // owner's Close, run by Stop, has set it.
  bridge.Stop();
  // Both events are signalled when Stop returns, with nothing slept on.
  EXPECT_TRUE(Probe(bridge.close_done())->signalled());
  EXPECT_TRUE(Probe(bridge.closed_notice())->signalled());
  EXPECT_EQ(log_.Entries(), (Calls{"bridge Close"}));
  EXPECT_EQ(object_.Calls(), kClosed);
  EXPECT_EQ(recorder_->IdsFor(&bridge), (Ids{kBridgeCallMessage, kBridgeClosedMessage}));
}

TEST_F(AsyncCallBridgeTest, StopWithCloseDueClearPostsNothingButStillWaits) {
  OwnedBridge bridge("bridge", &log_, &object_, Services());
  // With closed at 1 Stop skips Close, and with closeDue at 0 PostClose posts nothing, so both
  // waits rest on the signals given beforehand.
  bridge.SetClosed(1);
  ASSERT_EQ(bridge.close_due(), 0u);
  // Signalled beforehand, as an earlier close would have left them.
  (void)bridge.close_done()->Signal();
  (void)bridge.closed_notice()->Signal();
  bridge.Stop();
  Drain();
  EXPECT_TRUE(recorder_->IdsFor(&bridge).empty());
  EXPECT_TRUE(log_.Entries().empty()) << "closed was set, so the owner's Close is not run";
  EXPECT_EQ(Probe(bridge.close_done())->waits(), 1);
  EXPECT_EQ(Probe(bridge.closed_notice())->waits(), 1);
  EXPECT_TRUE(object_.Calls().empty());
}

TEST_F(AsyncCallBridgeTest, StopWaitsOnlyOnTheEventsThatExist) {
  BridgeServices services = Services();
  services.close_done = nullptr;
  // The status keeps PostClose from posting, so nothing would signal the notice; without the
  // signal below Stop would wait without limit.
  OwnedBridge bridge("bridge", &log_, &object_, std::move(services), E_OUTOFMEMORY);
  (void)bridge.closed_notice()->Signal();
  bridge.Stop();
  EXPECT_EQ(Probe(bridge.closed_notice())->waits(), 1);
  Drain();
  EXPECT_TRUE(recorder_->IdsFor(&bridge).empty());

  OwnedBridge bare("bare", &log_, &object_, Services(false), E_OUTOFMEMORY);
  bare.Stop();  // nothing to wait on: returns at once
  EXPECT_EQ(log_.Entries(), (Calls{"bridge Close", "bare Close"}));
}

// Run under the address sanitizer, this shows that the refused call record is freed.
TEST_F(AsyncCallBridgeTest, PostCloseToAnEndedThreadLeavesNothingBehind) {
  EndLoop();
  AsyncCallBridge bridge(&object_, 2, Services());
  bridge.SetCloseDue(1);
  EXPECT_EQ(bridge.PostClose(), S_OK);
  // The flag is cleared before posting, and a refused post does not set it again.
  EXPECT_EQ(bridge.close_due(), 0u);
  EXPECT_EQ(Probe(bridge.close_done())->signals(), 0);
  EXPECT_TRUE(object_.Calls().empty());

  BridgeServices services = Services();
  // Without a thread PostMessage answers E_FAIL, and PostClose drops the extra reference just as
  // for a refused post.
  services.message_thread = nullptr;
  AsyncCallBridge threadless(&object_, 2, std::move(services));
  threadless.SetCloseDue(1);
  EXPECT_EQ(threadless.PostClose(), S_OK);
}

}  // namespace
}  // namespace signpost
