/*
 * Runs evaluations on real threads to check that each thread has an engine context to itself and
 * that the bounds on recursion and time act per thread. The fake sockets, the address cache and
 * the default limits are shared by the whole process, so a test that depends on them resets them
 * first or restores them at its end.
 */
#include "pac/engine_thread_context.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pac/host_address_cache.h"
#include "pac/testing/recording_engine_owner.h"
#include "sockets/testing/fake_sockets.h"

namespace signpost {
namespace {

TEST(EngineThreadContextTest, OneContextPerThreadKeptForItsLife) {
  EngineThreadContext* here = EngineThreadContext::ForThisThread();
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(EngineThreadContext::ForThisThread(), here);
  EngineThreadContext* there = nullptr;
  // The other context dies with its thread, so its pointer is only compared afterwards, never
  // followed.
  std::thread([&] { there = EngineThreadContext::ForThisThread(); }).join();
  EXPECT_NE(there, nullptr);
  EXPECT_NE(there, here);
}

// Evaluations on several threads at once, sharing the registry and the address cache.
TEST(EngineThreadContextTest, ThreadsEvaluateAtTheSameTime) {
  FakeSocketsReset();
  HostAddressCache::Instance().ClearForTesting();
  FakeSocketsSetAnswers("shared.example", {"10.20.30.40"});
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own inner vector, and the outer one is already at full size,
    // so no lock is needed.
    threads.emplace_back([t, &seen] {
      RecordingEngineOwner owner;
      for (int round = 0; round < kRounds; ++round) {
        seen[t].push_back(
            owner.Capture("'" + std::to_string(t) + " ' + dnsResolve('shared.example')"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t{kRounds});
    for (const std::string& answer : seen[t]) {
      EXPECT_EQ(answer, std::to_string(t) + " 10.20.30.40");
    }
  }
  // All 100 evaluations asked for one name, which leaves a single shared entry.
  EXPECT_EQ(HostAddressCache::Instance().Size(), 1u);
}

void* RecurseWithoutEnd(void* status) {
  RecordingEngineOwner owner;
  *static_cast<HResult*>(status) = owner.Evaluate("function f() { return f() + 1; } f();");
  return nullptr;
}

// The engine's recursion limit comes from the thread's own stack, however small.
TEST(EngineThreadContextTest, DeepRecursionFailsOnASmallStack) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer's own frames on a small stack overflow it before the engine's limit.
  GTEST_SKIP() << "not under ThreadSanitizer";
#endif
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  // Of a 1 MiB stack the engine's quota leaves 256 KiB free, so recursion must fail at about 768
  // KiB rather than run off the end.
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size_t{1} << 20), 0);
  HResult status = S_OK;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, &RecurseWithoutEnd, &status), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(status, E_FAIL);
}

TEST(EngineThreadContextTest, AnEndlessScriptStopsOnlyItsOwnThread) {
  EngineLimits limits;
  // Far below the 5000 ms default, so the endless script ends soon; set before the thread starts,
  // so that its evaluation runs under it.
  limits.evaluation_time = std::chrono::milliseconds(300);
  SetEngineLimits(limits);
  HResult endless = S_OK;
  std::thread looping([&endless] {
    RecordingEngineOwner owner;
    endless = owner.Evaluate("for (;;) {}");
  });
  RecordingEngineOwner owner;
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(owner.Capture("'busy ' + " + std::to_string(i)), "busy " + std::to_string(i));
  // The join comes before endless is read and before the defaults return, since the other thread
  // may still be using both.
  looping.join();
  EXPECT_EQ(endless, E_FAIL);
  SetEngineLimits(EngineLimits());
}

}  // namespace
}  // namespace signpost
