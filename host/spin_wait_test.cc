/*
 * Checks the spin a SpinBudget grants after given wake-up times, using a fresh budget for each
 * row, and what SpinUntil answers when its condition comes true or never does.
 */
#include "host/spin_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace signpost {
namespace {

using std::chrono::microseconds;

TEST(SpinBudgetTest, SpinsAsLongAsTwoWakeUpsCostAndNoLongerThanAsked) {
  struct {
    const char* name;
    std::vector<microseconds> wake_ups;
    microseconds spin;
    microseconds expected;
  } cases[] = {
      {"nothing measured yet: the whole spin", {}, microseconds(300), microseconds(300)},
      {"cheap wake-ups (a busy machine): a short spin",
       {microseconds(5)},
       microseconds(300),
       microseconds(10)},
      {"dear wake-ups (idle processors): the whole spin",
       {microseconds(400)},
       microseconds(300),
       microseconds(300)},
      {"a recent average, not the last alone",
       {microseconds(40), microseconds(40), microseconds(40), microseconds(0)},
       microseconds(300),
       microseconds(60)},
      {"a wake-up that never came counts as a long one",
       {microseconds(100000)},
       microseconds(100000),
       microseconds(2000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpinBudget budget;
    // Wake-ups go in before the budget is asked. For 40, 40, 40 and 0 the expected 60 is twice an
    // average of 30, while one of 400 doubles to 800 and is cut to the 300 asked for.
    for (microseconds took : c.wake_ups) budget.Woke(took);
    EXPECT_EQ(budget.Of(c.spin), c.expected);
  }
}

TEST(SpinUntilTest, AnswersWhetherTheConditionCameWithinTheSpin) {
  int looks = 0;
  // The spin allows a full second so that a slow machine still reaches the third look; the count
  // then shows that the condition is not called again once it has answered true.
  EXPECT_TRUE(SpinUntil([&] { return ++looks == 3; }, microseconds(1000000)));
  EXPECT_EQ(looks, 3);
  EXPECT_FALSE(SpinUntil([] { return false; }, microseconds(50)));
  EXPECT_FALSE(SpinUntil([] { return false; }, microseconds(0)));
}

}  // namespace
}  // namespace signpost
