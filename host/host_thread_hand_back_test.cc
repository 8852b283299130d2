/*
 * Drives a HostThreadHandBack through a fake timer, so each test decides when posted tasks run.
 * Tests post closures that append to a shared list, fire the timer by hand, then check the list
 * and the timer's counts.
 */
#include "host/host_thread_hand_back.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/testing/fake_timer.h"

namespace signpost {
namespace {

class HostThreadHandBackTest : public ::testing::Test {
 protected:
  ComPtr<FakeTimer> timer_ = MakeCounted<FakeTimer>();
  // Built from timer_, so it must stay declared after it: members initialize in declaration order.
  ComPtr<HostThreadHandBack> hand_back_ =
      MakeCounted<HostThreadHandBack>(ComPtr<HostTimer>(timer_.Get()));
  std::vector<std::string> ran_;
};

TEST_F(HostThreadHandBackTest, ABurstOfPostsFromAnotherThreadRunsInOrderOnOneTimer) {
  std::thread worker([this] {
    for (const char* name : {"a", "b", "c"}) {
      EXPECT_TRUE(hand_back_->Post([this, name] { ran_.push_back(name); }));
    }
  });
  // Joining first means all three posts are finished before this thread reads ran_, which has no
  // lock.
  worker.join();
  EXPECT_TRUE(ran_.empty()) << "nothing runs before the timer fires";
  ASSERT_EQ(timer_->ArmedCount(), 1u);
  EXPECT_EQ(timer_->DelayOf(timer_->ArmedIds()[0]), 0u);
  ASSERT_TRUE(timer_->FireNext());
  EXPECT_EQ(ran_, (std::vector<std::string>{"a", "b", "c"}));

  // A later post arms the timer again.
  EXPECT_TRUE(hand_back_->Post([this] { ran_.push_back("d"); }));
  ASSERT_TRUE(timer_->FireNext());
  EXPECT_EQ(ran_.back(), "d");
  // Four posts, two armings: one for a, b and c together, one for d.
  EXPECT_EQ(timer_->ArmCount(), 2);
}

TEST_F(HostThreadHandBackTest, DetachCancelsTheTimerAndDropsWhatHasNotRun) {
  // The closure's copy raises the use count, so a count of 1 later proves the task was destroyed,
  // not merely skipped.
  auto kept = std::make_shared<int>(0);
  EXPECT_TRUE(hand_back_->Post([this, kept] { ran_.push_back("never"); }));
  hand_back_->Detach();
  EXPECT_EQ(timer_->ArmedCount(), 0u);
  EXPECT_EQ(timer_->CancelCount(), 1);
  EXPECT_EQ(kept.use_count(), 1) << "the dropped task let go of what it held";
  EXPECT_FALSE(hand_back_->Post([this] { ran_.push_back("late"); }));
  EXPECT_EQ(timer_->ArmedCount(), 0u);
  EXPECT_TRUE(ran_.empty());
}

TEST_F(HostThreadHandBackTest, APostTheTimerRefusesIsDroppedAndTheNextOneArmsAgain) {
  timer_->FailArming(true);
  auto kept = std::make_shared<int>(0);
  EXPECT_FALSE(hand_back_->Post([this, kept] { ran_.push_back("refused"); }));
  EXPECT_EQ(kept.use_count(), 1);
  timer_->FailArming(false);
  EXPECT_TRUE(hand_back_->Post([this] { ran_.push_back("taken"); }));
  ASSERT_TRUE(timer_->FireNext());
  // Had the refused task stayed queued, it would have run here too.
  EXPECT_EQ(ran_, (std::vector<std::string>{"taken"}));
}

}  // namespace
}  // namespace signpost
