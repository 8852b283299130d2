/*
 * Checks the call record by itself and then as it runs on the message thread. The first group
 * covers reference counts, interface lookup, text, and Invoke without a bridge. The second posts
 * filled records through a real loop and compares the recorded operation, the bridge's success
 * flags and the completion signals. Its tests go through RunFilled, which posts, drains, and
 * checks that the thread gave up its reference, so each such run also tests ownership.
 */
#include "bridge/bridged_call.h"

#include <string>
#include <vector>

#include "bridge/bridge_message.h"
#include "bridge/bridge_test_fixture.h"
#include "gtest/gtest.h"

namespace signpost {
namespace {

constexpr Guid kStranger = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// Lets tables and loops use plain numbers, including 0 and 10, for which no operation runs.
CallKind Kind(int number) { return static_cast<CallKind>(number); }

TEST(BridgedCallRecordTest, StartsEmptyWithNoReferences) {
  BridgedCall* call = BridgedCall::Create(nullptr, CallKind::kKind4);
  ASSERT_NE(call, nullptr);
  const CallNumbers& n = call->numbers();
  // The OR is 0 only when each field is 0.
  EXPECT_EQ(n.short1 | n.short2 | n.short3, 0);
  EXPECT_EQ(n.long1 | n.long2 | n.long3, 0);
  EXPECT_STREQ(call->text(), "");
  EXPECT_EQ(call->kind(), CallKind::kKind4);
  // Create hands out a record with a count of zero, so a raw pointer owns nothing until this call.
  // The Release below then ends the record while it still holds a text.
  EXPECT_EQ(call->AddRef(), 1u) << "the creator takes the first reference";
  EXPECT_TRUE(call->SetText("frees its text"));
  EXPECT_EQ(call->Release(), 0u);
}

TEST(BridgedCallRecordTest, AnswersItsTwoIdentitiesOnly) {
  ComPtr<BridgedCall> call(BridgedCall::Create(nullptr, CallKind::kKind1));
  for (const Guid& iid : {kUnknownIid, HostCallback::kIid}) {
    void* out = nullptr;
    ASSERT_EQ(call->QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<HostCallback*>(call.Get()));
    // One reference is held by `call`, one was added by QueryInterface and this makes three; the
    // two releases bring the count back to one for the next round.
    EXPECT_EQ(call->AddRef(), 3u);
    call->Release();
    static_cast<HostCallback*>(out)->Release();
  }
  // Starts as a non-null value to show that a refused lookup overwrites it with null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(call->QueryInterface(kStranger, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // Two means `call` plus this AddRef, so the refused lookup added no reference.
  EXPECT_EQ(call->AddRef(), 2u);
  call->Release();
}

TEST(BridgedCallRecordTest, NullTextReadsEmpty) {
  ComPtr<BridgedCall> call(BridgedCall::Create(nullptr, CallKind::kKind1));
  // A real text goes in first, so the empty result shows that null replaces it and does not merely
  // leave a fresh record as it was.
  EXPECT_TRUE(call->SetText("abc"));
  EXPECT_TRUE(call->SetText(nullptr));
  EXPECT_STREQ(call->text(), "");
}

TEST(BridgedCallRecordTest, WithoutBridgeInvokeDoesNothing) {
  for (int kind = 0; kind <= 10; ++kind) {
    ComPtr<BridgedCall> call(BridgedCall::Create(nullptr, Kind(kind)));
    EXPECT_EQ(call->Invoke(), S_OK) << "kind " << kind;
  }
}

class BridgedCallTest : public BridgeTest {
 protected:
  // Posts a call of `kind` with distinct values in every field, keeping a reference of the
  // test's own so that the test sees what the message thread's Release left.
  ComPtr<BridgedCall> PostFilled(AsyncCallBridge* bridge, CallKind kind) {
    ComPtr<BridgedCall> call(BridgedCall::Create(bridge, kind));
    EXPECT_TRUE(call->SetText("text"));
    call->numbers() = {1, 2, 3, 4, 5, 6};  // short1, long1, short2, long2, long3, short3
    call->AddRef();                        // the message's reference
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(loop_->Post(BridgeCallMessage(bridge, call.Get()), 0), S_OK);
    return call;
  }

  // Posts a call, waits until it has run and checks that the thread released it once.
  void RunFilled(AsyncCallBridge* bridge, CallKind kind) {
    ComPtr<BridgedCall> call = PostFilled(bridge, kind);
    Drain();
    // Detach gives up the smart pointer's hold so that the last reference is dropped by hand and
    // its count can be seen. A result of 1 would mean the thread had kept its reference.
    EXPECT_EQ(call.Detach()->Release(), 0u) << "the thread releases the call once";
  }

  // Runs a kind-2 or kind-9 call whose operation answers `result`.
  void RunAnswering(AsyncCallBridge* bridge, CallKind kind, HResult result) {
    // Set before the post, as the operation may run at once. It acts on the fixture's object, so
    // `bridge` must have been built on `object_`.
    object_.SetResult(result);
    RunFilled(bridge, kind);
  }
};

TEST_F(BridgedCallTest, EachKindPacksItsFieldsIntoItsOperation) {
  struct {
    int kind;
    std::vector<std::string> calls;
  } cases[] = {
      {0, {}},
      {1, {"RunKind1(text,1)"}},
      {2, {"RunKind2(2,3,1)"}},
      {3, {"RunKind3(4)"}},
      {4, {"RunKind4(text,3,1,4)"}},
      {5, {"RunKind5()"}},
      {6, {"RunKind6()"}},
      {8, {"RunKind8(5)"}},
      {9, {"RunKind9(2,3,6,1,4)"}},
      {10, {}},
  };
  // PostFilled gives each field its own number, so the text shows which field went where. Kind 9
  // takes long1, short2, short3, short1, long2, which hold 2, 3, 6, 1, 4.
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    // A fresh object for each row keeps the recorded calls apart; declared before the bridge, it
    // also outlives it.
    RecordingBridgedObject object(loop_.Get(), lock_.Get());
    AsyncCallBridge bridge(&object, 1, Services());
    RunFilled(&bridge, Kind(c.kind));
    EXPECT_EQ(object.Calls(), c.calls);
    EXPECT_TRUE(object.Misplaced().empty()) << "every operation runs on the thread, locked";
  }
}

TEST_F(BridgedCallTest, KindTwoSetsFlagsOnlyForExactlyZero) {
  struct {
    uint16_t mode;
    HResult result;
    uint32_t mode_two_succeeded;
    uint32_t call_two_succeeded;
  } cases[] = {
      {2, S_OK, 1, 1},
      {1, S_OK, 0, 1},
      {2, 1, 0, 0},
      {2, E_FAIL, 0, 0},
  };
  // Result 1 is not negative, yet kind 2 counts it as no success. The mode flag needs both mode 2
  // and result 0, so the row with mode 1 sets only the call flag.
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " result " + std::to_string(c.result));
    // A new bridge for each row lets the flags and signal counts start from zero.
    AsyncCallBridge bridge(&object_, c.mode, Services());
    RunAnswering(&bridge, CallKind::kKind2, c.result);
    EXPECT_EQ(bridge.mode_two_succeeded(), c.mode_two_succeeded);
    EXPECT_EQ(bridge.call_two_succeeded(), c.call_two_succeeded);
    EXPECT_EQ(bridge.call_nine_succeeded(), 0u);
    ProbeEvent* done = Probe(bridge.call_two_done());
    EXPECT_EQ(done->signals(), 1) << "signalled whatever the result";
    EXPECT_EQ(done->signals_under_lock(), 1) << "after the flags, inside the lock";
    EXPECT_EQ(Probe(bridge.call_nine_done())->signals(), 0);
  }
}

TEST_F(BridgedCallTest, KindNineFollowsTheSignOfTheResult) {
  AsyncCallBridge bridge(&object_, 2, Services());
  ProbeEvent* done = Probe(bridge.call_nine_done());
  struct {
    HResult result;
    uint32_t call_nine_succeeded;
  } cases[] = {{1, 1}, {E_FAIL, 0}, {S_OK, 1}, {MakeStatus(0x80000000u), 0}};
  int signals = 0;
  // One bridge serves all rows here, so the flag must fall as well as rise: 1, 0, 1, 0. The last
  // result has just the sign bit set, the most negative value there is.
  for (const auto& c : cases) {
    SCOPED_TRACE("result " + std::to_string(c.result));
    RunAnswering(&bridge, CallKind::kKind9, c.result);
    EXPECT_EQ(bridge.call_nine_succeeded(), c.call_nine_succeeded);
    EXPECT_EQ(done->signals(), ++signals);
    EXPECT_EQ(done->signals_under_lock(), signals);
  }
  EXPECT_EQ(bridge.call_two_succeeded(), 0u);
  EXPECT_EQ(bridge.mode_two_succeeded(), 0u);
}

TEST_F(BridgedCallTest, AwaitedKindsWithoutEventsStillSetTheirFlags) {
  AsyncCallBridge bridge(&object_, 2, Services(false));
  RunAnswering(&bridge, CallKind::kKind2, S_OK);
  RunAnswering(&bridge, CallKind::kKind9, S_OK);
  // The flags do not depend on there being an event to signal.
  EXPECT_EQ(bridge.call_two_succeeded(), 1u);
  EXPECT_EQ(bridge.mode_two_succeeded(), 1u);
  EXPECT_EQ(bridge.call_nine_succeeded(), 1u);
}

TEST_F(BridgedCallTest, CloseCallClosesOnceAndSignalsEachTime) {
  AsyncCallBridge bridge(&object_, 2, Services());
  // Raises the mode flag first, so that the close can be seen to clear it.
  RunAnswering(&bridge, CallKind::kKind2, S_OK);
  ASSERT_EQ(bridge.mode_two_succeeded(), 1u);
  ProbeEvent* done = Probe(bridge.close_done());

  RunFilled(&bridge, CallKind::kCloseCall);
  EXPECT_EQ(bridge.object(), nullptr);
  EXPECT_EQ(bridge.mode_two_succeeded(), 0u);
  EXPECT_EQ(bridge.call_two_succeeded(), 1u) << "only calls change it";
  EXPECT_EQ(done->signals(), 1);
  EXPECT_EQ(done->signals_under_lock(), 0) << "CloseDone comes after the lock is left";

  // The second close finds no object, so it adds no BeginClose or EndClose, but it still signals.
  RunFilled(&bridge, CallKind::kCloseCall);
  EXPECT_EQ(done->signals(), 2);
  EXPECT_EQ(object_.Calls(),
            (std::vector<std::string>{"RunKind2(2,3,1)", "BeginClose()", "EndClose()"}));
  EXPECT_TRUE(object_.Misplaced().empty());
}

TEST_F(BridgedCallTest, CallsAfterTheCloseFindNoObject) {
  AsyncCallBridge bridge(&object_, 2, Services());
  RunFilled(&bridge, CallKind::kCloseCall);
  // With success as the prepared answer, an operation that did run would raise its flag, so the
  // zero flags below mean something.
  object_.SetResult(S_OK);
  // RunFilled also shows that records which find no object are still released.
  for (int kind : {1, 2, 3, 4, 5, 6, 8, 9}) RunFilled(&bridge, Kind(kind));
  EXPECT_EQ(object_.Calls(), (std::vector<std::string>{"BeginClose()", "EndClose()"}));
  EXPECT_EQ(Probe(bridge.call_two_done())->signals(), 0) << "a closed bridge signals nothing";
  EXPECT_EQ(Probe(bridge.call_nine_done())->signals(), 0);
  EXPECT_EQ(bridge.call_two_succeeded() | bridge.call_nine_succeeded(), 0u);
}

}  // namespace
}  // namespace signpost
