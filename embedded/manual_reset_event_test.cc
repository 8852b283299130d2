/*
 * Checks the event through its public calls: first on one thread, where the flag must survive
 * waits, then with three threads blocked or about to block.
 */
#include "embedded/manual_reset_event.h"

#include <thread>

#include "gtest/gtest.h"
#include "host/com_ptr.h"

namespace signpost {
namespace {

TEST(ManualResetEventTest, StaysSignalledUntilReset) {
  auto event = MakeCounted<ManualResetEvent>();
  EXPECT_EQ(event->IsSignalled(), E_FAIL);
  EXPECT_EQ(event->Wait(0), kWaitTimedOut);
  EXPECT_EQ(event->Signal(), S_OK);
  EXPECT_EQ(event->IsSignalled(), S_OK);
  EXPECT_EQ(event->Wait(0), S_OK);
  EXPECT_EQ(event->Wait(-1), S_OK) << "a wait does not consume the signal";
  EXPECT_EQ(event->Reset(), S_OK);
  EXPECT_EQ(event->IsSignalled(), E_FAIL);
  EXPECT_EQ(event->Wait(1), kWaitTimedOut);
  EXPECT_EQ(event->ReservedSlot6(), E_FAIL);
}

TEST(ManualResetEventTest, SignalWakesEveryWaiter) {
  auto event = MakeCounted<ManualResetEvent>();
  HResult answers[3] = {E_FAIL, E_FAIL, E_FAIL};
  std::thread waiters[3];
  for (int i = 0; i < 3; ++i) {
    // i is copied because the loop goes on changing it; answers is shared, with one slot per
    // thread.
    waiters[i] = std::thread([&, i] { answers[i] = event->Wait(i == 0 ? -1 : 600000); });
  }
  // Signal may run before a thread reaches Wait; the flag stays set, so a late waiter still gets
  // S_OK.
  EXPECT_EQ(event->Signal(), S_OK);
  for (std::thread& waiter : waiters) waiter.join();
  for (HResult answer : answers) EXPECT_EQ(answer, S_OK);
}

}  // namespace
}  // namespace signpost
