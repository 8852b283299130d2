/*
 * Exercises FakeTimer with callbacks that write down their name and the tick at which they ran, so
 * one list of notes shows both the order and the time of firing. The tests cover manual firing,
 * RunFor with re-arming, disarming, and refused arming.
 */
#include "host/testing/fake_timer.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/testing/tracked_object.h"

namespace signpost {
namespace {

// Notes "name@tick" when invoked; re-arms itself `rearms` more times.
class NotingCallback final : public Component<NotingCallback, HostCallback>, private TrackedObject {
 public:
  NotingCallback(std::string name, FakeTimer* timer, std::vector<std::string>* notes,
                 int rearms = 0, uint32_t delay = 0)
      : TrackedObject("NotingCallback"),
        name_(std::move(name)),
        timer_(timer),
        notes_(notes),
        rearms_(rearms),
        delay_(delay) {}
  HResult Invoke() override {
    notes_->push_back(name_ + "@" + std::to_string(timer_->UptimeTick()));
    // Arms itself from inside Invoke, which works because the timer's mutex is free by then. With
    // rearms 5 the callback can run six times in all.
    if (rearms_-- > 0) timer_->Arm(this, delay_);
    return S_OK;
  }

 private:
  ~NotingCallback() override = default;
  std::string name_;
  // Not counted: the timer holds this callback while it is armed, so a counted link back would
  // make a cycle.
  FakeTimer* timer_;
  std::vector<std::string>* notes_;
  int rearms_;
  uint32_t delay_;
};

class FakeTimerTest : public ::testing::Test {
 protected:
  ComPtr<HostCallback> Noting(const std::string& name, int rearms = 0, uint32_t delay = 0) {
    return MakeCounted<NotingCallback>(name, timer_.Get(), &notes_, rearms, delay);
  }

  ComPtr<FakeTimer> timer_ = MakeCounted<FakeTimer>();
  std::vector<std::string> notes_;
};

TEST_F(FakeTimerTest, NothingFiresUntilTheTestSaysSo) {
  timer_->SetTick(0);
  // The temporary reference ends with this statement; the timer's own reference keeps the callback
  // alive.
  HostTimerId late = timer_->Arm(Noting("late").Get(), 300);
  HostTimerId soon = timer_->Arm(Noting("soon").Get(), 100);
  EXPECT_NE(late, 0u);
  EXPECT_NE(soon, late);
  EXPECT_EQ(timer_->DelayOf(soon), 100u);
  timer_->Advance(1000);
  EXPECT_TRUE(notes_.empty());

  // "soon" was armed second but is due at 100, ahead of 300, so it goes first. Both notes read
  // 1000, since firing by hand leaves the tick where Advance put it.
  EXPECT_TRUE(timer_->FireNext());
  EXPECT_TRUE(timer_->Fire(late));
  EXPECT_FALSE(timer_->Fire(late)) << "a fired timer is no longer armed";
  EXPECT_FALSE(timer_->FireNext());
  EXPECT_EQ(notes_, (std::vector<std::string>{"soon@1000", "late@1000"}));
}

TEST_F(FakeTimerTest, RunForFiresInDueOrderIncludingRearmedTimers) {
  timer_->SetTick(0);
  timer_->Arm(Noting("poll", /*rearms=*/5, /*delay=*/100).Get(), 100);
  timer_->Arm(Noting("once").Get(), 250);
  timer_->RunFor(300);
  // Each re-arm counts from the tick of its firing: 100, 200, 300. The one due exactly at 300
  // still fires, and its successor, due at 400, is the timer left armed.
  EXPECT_EQ(notes_, (std::vector<std::string>{"poll@100", "poll@200", "once@250", "poll@300"}));
  EXPECT_EQ(timer_->UptimeTick(), 300);
  EXPECT_EQ(timer_->ArmedCount(), 1u);
  timer_->DropAll();
}

TEST_F(FakeTimerTest, CancelAndTakeDueDisarm) {
  HostTimerId first = timer_->Arm(Noting("first").Get(), 100);
  HostTimerId second = timer_->Arm(Noting("second").Get(), 100);
  EXPECT_EQ(timer_->Cancel(first), S_OK);
  EXPECT_EQ(timer_->Cancel(first), E_FAIL);
  ComPtr<HostCallback> taken = timer_->TakeDue(second);
  ASSERT_TRUE(taken);
  EXPECT_EQ(timer_->Cancel(second), E_FAIL) << "taken to fire: too late to cancel";
  EXPECT_EQ(timer_->ArmedCount(), 0u);
  taken->Invoke();
  // The single note comes from "second", invoked by hand; "first" was cancelled and did not run.
  EXPECT_EQ(notes_.size(), 1u);
}

TEST_F(FakeTimerTest, FailingArmAnswersNoTimer) {
  timer_->FailArming(true);
  EXPECT_EQ(timer_->Arm(Noting("refused").Get(), 100), 0u);
  EXPECT_EQ(timer_->ArmedCount(), 0u);
  // The refused attempt is counted although nothing was armed.
  EXPECT_EQ(timer_->ArmCount(), 1);
}

}  // namespace
}  // namespace signpost
