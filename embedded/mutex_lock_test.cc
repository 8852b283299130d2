/*
 * Tests ownership and mutual exclusion: one test calls the lock in and out of turn from two
 * threads, the other has four threads raise a shared counter under it.
 */
#include "embedded/mutex_lock.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "host/com_ptr.h"

namespace signpost {
namespace {

TEST(MutexLockTest, OnlyTheOwnerHoldsAndLeaves) {
  auto lock = MakeCounted<MutexLock>();
  ASSERT_EQ(lock->Enter(), S_OK);
  EXPECT_TRUE(lock->HeldByCurrentThread());
  EXPECT_EQ(lock->Enter(), E_FAIL) << "not recursive, and no deadlock either";
  EXPECT_EQ(lock->TryEnter(), E_FAIL);
  // Runs while the main thread still owns the lock, so the refused Leave must not release it; the
  // Leave after join proves that.
  std::thread other([&] {
    EXPECT_FALSE(lock->HeldByCurrentThread());
    EXPECT_EQ(lock->TryEnter(), E_FAIL);
    EXPECT_EQ(lock->Leave(), E_FAIL) << "only the owner may leave";
  });
  other.join();
  EXPECT_EQ(lock->Leave(), S_OK);
  EXPECT_FALSE(lock->HeldByCurrentThread());
  EXPECT_EQ(lock->Leave(), E_FAIL);
  ASSERT_EQ(lock->TryEnter(), S_OK);
  EXPECT_EQ(lock->Leave(), S_OK);
}

TEST(MutexLockTest, SerialisesItsHolders) {
  auto lock = MakeCounted<MutexLock>();
  int counter = 0;  // plain on purpose: the thread sanitizer checks the lock guards it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(lock->Enter(), S_OK);
        ++counter;
        ASSERT_EQ(lock->Leave(), S_OK);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 4 threads times 1000 rounds; a lost increment would make the sum smaller.
  EXPECT_EQ(counter, 4000);
}

}  // namespace
}  // namespace signpost
