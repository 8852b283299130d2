/*
 * Drives a poster against a real bridge and message thread, with a recording object at the far end
 * that lists the operations it ran as text. The tests check argument order, the answers of awaited
 * calls, refusals, and behaviour once the object is closed. Two further tests let several threads
 * post at once, one for awaited outcomes and one racing against the bridge's stop. Posted kinds
 * return before they run, so tests drain the loop before reading the recorded calls.
 */
#include "bridge/bridged_call_poster.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_message.h"
#include "bridge/bridge_test_fixture.h"
#include "gtest/gtest.h"

namespace signpost {
namespace {

using Calls = std::vector<std::string>;

// Far longer than any call takes on an open bridge; only reached when nothing signals.
constexpr uint32_t kGenerousTimeout = 60000;

// Runs a function once on the message thread, as a posted callback.
class RunOnThread final : public Component<RunOnThread, HostCallback> {
 public:
  explicit RunOnThread(std::function<void()> work) : work_(std::move(work)) {}
  HResult Invoke() override {
    work_();
    return S_OK;
  }

 private:
  // Private, so no instance can live on the stack or be deleted from outside; its lifetime goes by
  // its references.
  ~RunOnThread() override = default;
  std::function<void()> work_;
};

class BridgedCallPosterTest : public BridgeTest {
 protected:
  BridgedCallPosterTest() : bridge_(&object_, 2, Services()), poster_(&bridge_) {}

  // Returns with the object already gone, because it waits without limit for the closing notice. A
  // failed ASSERT here leaves this helper only, not the test that called it.
  void CloseBridge() {
    bridge_.SetCloseDue(1);
    ASSERT_EQ(bridge_.PostClose(), S_OK);
    ASSERT_EQ(bridge_.closed_notice()->Wait(-1), S_OK);
    ASSERT_EQ(bridge_.object(), nullptr);
  }

  // Declared before the poster so that it is destroyed after it, as the poster's back link
  // requires.
  AsyncCallBridge bridge_;
  BridgedCallPoster poster_;
};

TEST_F(BridgedCallPosterTest, PostedKindsPackTheirArgumentsInOperationOrder) {
  struct {
    std::function<HResult(BridgedCallPoster&)> post;
    std::string expected;
  } cases[] = {
      {[](BridgedCallPoster& p) { return p.PostKind1("one", 11); }, "RunKind1(one,11)"},
      {[](BridgedCallPoster& p) { return p.PostKind1(nullptr, 12); }, "RunKind1(,12)"},
      {[](BridgedCallPoster& p) { return p.PostKind3(-33); }, "RunKind3(-33)"},
      {[](BridgedCallPoster& p) { return p.PostKind4("four", 41, 42, 43); },
       "RunKind4(four,41,42,43)"},
      {[](BridgedCallPoster& p) { return p.PostKind5(); }, "RunKind5()"},
      {[](BridgedCallPoster& p) { return p.PostKind6(); }, "RunKind6()"},
      {[](BridgedCallPoster& p) { return p.PostKind8(88); }, "RunKind8(88)"},
      {[](BridgedCallPoster& p) { return p.AwaitKind2(21, 22, 23, kGenerousTimeout); },
       "RunKind2(21,22,23)"},
      {[](BridgedCallPoster& p) { return p.AwaitKind9(91, 92, 93, 94, 95, kGenerousTimeout); },
       "RunKind9(91,92,93,94,95)"},
  };
  Calls expected;
  // The numbers within a case differ, so two swapped arguments would change the recorded text:
  // AwaitKind2(21, 22, 23) must show up as RunKind2(21,22,23).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.post(poster_), S_OK);
    expected.push_back(c.expected);
  }
  Drain();
  EXPECT_EQ(object_.Calls(), expected);
  EXPECT_TRUE(object_.Misplaced().empty());
}

TEST_F(BridgedCallPosterTest, AwaitedKindsAnswerThisCallsOutcome) {
  // Successes come before failures on purpose: the flags of an earlier success must not
  // be read as a later call's outcome.
  struct {
    int kind;
    HResult result;
    HResult expected;
  } cases[] = {
      {2, S_OK, S_OK}, {2, 1, E_FAIL},  {2, E_FAIL, E_FAIL},
      {9, 1, S_OK},    {9, S_OK, S_OK}, {9, E_FAIL, E_FAIL},
  };
  // In the second row the first has left kind 2's flag at 1. Await clears it, the operation
  // answers 1, which is not exactly 0, so the flag stays 0 and the answer is E_FAIL. For kind 9
  // the same result 1 counts as success.
  for (const auto& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " result " + std::to_string(c.result));
    object_.SetResult(c.result);
    HResult answer = c.kind == 2 ? poster_.AwaitKind2(1, 2, 3, kGenerousTimeout)
                                 : poster_.AwaitKind9(1, 2, 3, 4, 5, kGenerousTimeout);
    EXPECT_EQ(answer, c.expected);
  }
}

TEST_F(BridgedCallPosterTest, AwaitOnAClosedObjectTimesOut) {
  CloseBridge();
  // These waits run out in full, hence the short limit of 10 ms.
  EXPECT_EQ(poster_.AwaitKind2(1, 2, 3, 10), kWaitTimedOut);
  EXPECT_EQ(poster_.AwaitKind9(1, 2, 3, 4, 5, 10), kWaitTimedOut);
  Drain();
  EXPECT_EQ(object_.Calls(), (Calls{"BeginClose()", "EndClose()"}));
  EXPECT_EQ(bridge_.call_two_succeeded() | bridge_.call_nine_succeeded(), 0u);
  EXPECT_FALSE(Probe(bridge_.call_two_done())->signalled());
  EXPECT_FALSE(Probe(bridge_.call_nine_done())->signalled());
}

TEST_F(BridgedCallPosterTest, AwaitWithoutCompletionEventPostsNothing) {
  AsyncCallBridge bare(&object_, 2, Services(false));
  BridgedCallPoster poster(&bare);
  // The refusal has to come at once; a wait for a missing event would show as a minute's delay.
  EXPECT_EQ(poster.AwaitKind2(1, 2, 3, kGenerousTimeout), E_FAIL);
  EXPECT_EQ(poster.AwaitKind9(1, 2, 3, 4, 5, kGenerousTimeout), E_FAIL);
  Drain();
  EXPECT_TRUE(object_.Calls().empty());
}

TEST_F(BridgedCallPosterTest, AwaitOnTheMessageThreadIsRefused) {
  // Starts as a success, so the check below also fails if the callback never ran.
  HResult answer = S_OK;
  auto probe = MakeCounted<RunOnThread>([&] { answer = poster_.AwaitKind2(1, 2, 3, 0); });
  probe->AddRef();  // the message's reference
  ASSERT_EQ(loop_->Post(BridgeCallMessage(nullptr, probe.Get()), 0), S_OK);
  // The callback writes to `answer` by reference, so it has to finish before the value is read and
  // before this scope ends.
  Drain();
  EXPECT_EQ(answer, E_FAIL);
  EXPECT_TRUE(object_.Calls().empty()) << "nothing was posted";
}

// Run under the address sanitizer, this shows that refused call records are freed.
TEST_F(BridgedCallPosterTest, RefusedPostsAnswerTheRefusal) {
  EndLoop();
  EXPECT_EQ(poster_.PostKind1("x", 1), E_FAIL);
  EXPECT_EQ(poster_.PostKind4("x", 1, 2, 3), E_FAIL);
  // A refused post ends the await at once, since no completion could follow it.
  EXPECT_EQ(poster_.AwaitKind2(1, 2, 3, kGenerousTimeout), E_FAIL);
  EXPECT_EQ(poster_.AwaitKind9(1, 2, 3, 4, 5, kGenerousTimeout), E_FAIL);

  AsyncCallBridge threadless(&object_, 2, BridgeServices());
  BridgedCallPoster poster(&threadless);
  EXPECT_EQ(poster.PostKind5(), E_FAIL);
}

TEST_F(BridgedCallPosterTest, ConcurrentAwaitsEachGetTheirOwnOutcome) {
  // Odd first numbers fail, even ones succeed; each waiter checks its own answer.
  object_.SetAnswers([](const std::string& call) {
    // Picks the first digit after the bracket: RunKind2(3,0,0) gives 3, which is odd and fails.
    // One digit is enough because the waiters keep their first number below 10.
    size_t digit = call.find('(') + 1;
    return (call[digit] - '0') % 2 ? E_FAIL : S_OK;
  });
  constexpr int kThreads = 4, kCallsEach = 50;
  std::vector<std::thread> threads;
  // One counter for each thread, so the increments need no lock; they are read after the joins.
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        // For t = 3 and i = 48 this is 51 % 10 = 1, so a kind 9 call must fail. At the same i,
        // neighbouring threads expect opposite outcomes, which makes a mixed-up answer visible.
        int32_t first = (t + i) % 10;
        HResult expected = first % 2 ? E_FAIL : S_OK;
        HResult answer = i % 2 ? poster_.AwaitKind2(first, 0, 0, kGenerousTimeout)
                               : poster_.AwaitKind9(first, 0, 0, 0, 0, kGenerousTimeout);
        if (answer != expected) ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
  EXPECT_EQ(object_.Calls().size(), size_t{kThreads * kCallsEach});
}

TEST_F(BridgedCallPosterTest, CallsPostedWhileTheBridgeStopsRunBeforeTheCloseOrNotAtAll) {
  constexpr int kThreads = 4, kCallsEach = 200;
  std::vector<std::thread> threads;
  std::vector<int> refused(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCallsEach; ++i) {
        // The value carries both thread and position: thread 2's call 17 posts 2017, read back
        // below as 2017 / 1000 = 2 and 2017 % 1000 = 17. This needs kCallsEach to stay at or below
        // 1000.
        if (poster_.PostKind3(t * 1000 + i) != S_OK) ++refused[t];
      }
    });
  }
  bridge_.SetCloseDue(1);
  bridge_.Stop();
  // Joined before the drain, so that no post can arrive after it.
  for (std::thread& thread : threads) thread.join();
  Drain();

  Calls calls = object_.Calls();
  // Guards the index size() - 2 below, which would wrap around on a shorter list.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "BeginClose()");
  EXPECT_EQ(calls.back(), "EndClose()");
  // Starts at -1 so that a thread's call 0 passes the strict comparison, which also rules out a
  // call that ran twice.
  std::vector<int> last(kThreads, -1);
  for (size_t i = 0; i + 2 < calls.size(); ++i) {
    int value = std::stoi(calls[i].substr(calls[i].find('(') + 1));
    int t = value / 1000;
    ASSERT_GT(value % 1000, last[t]) << "each thread's calls run in its posting order";
    last[t] = value % 1000;
  }
  // Posts that come after the close are still accepted; they find no object and leave no trace in
  // the list.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(refused[t], 0) << "thread " << t;
  EXPECT_TRUE(object_.Misplaced().empty());
}

}  // namespace
}  // namespace signpost
