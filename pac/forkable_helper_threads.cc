#include "pac/forkable_helper_threads.h"

// HelperThreadAPI.h uses JS_PUBLIC_API without defining it: jstypes.h goes first.
// clang-format off
#include <jstypes.h>
#include <js/HelperThreadAPI.h>
// clang-format on
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace signpost {
namespace {

// Threads that run helper tasks at once; the engine hands out at most this many.
constexpr size_t kThreads = 2;
constexpr size_t kStackBytes = size_t{2} << 20;

struct Pool {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable idle;
  size_t pending = 0;
  size_t running = 0;
  size_t threads = 0;
};

bool wanted = false;
bool in_use = false;
// Placed, not constructed, so that a child can make it afresh over the parent's copy.
alignas(Pool) unsigned char pool_storage[sizeof(Pool)];
Pool* pool = nullptr;

void RunTasks() {
  (void)pthread_setname_np(pthread_self(), "signpost-helper");
  std::unique_lock<std::mutex> lock(pool->mutex);
  for (;;) {
    pool->work.wait(lock, [] { return pool->pending > 0; });
    --pool->pending;
    ++pool->running;
    lock.unlock();
    JS::RunHelperThreadTask();
    lock.lock();
    --pool->running;
    if (pool->pending == 0 && pool->running == 0) pool->idle.notify_all();
  }
}

// Called by the engine, under its own lock, for each task it queues: a thread takes it up.
void Dispatch(JS::DispatchReason) {
  std::lock_guard<std::mutex> lock(pool->mutex);
  ++pool->pending;
  if (pool->threads < kThreads) {
    try {
      std::thread(&RunTasks).detach();
      ++pool->threads;
    } catch (const std::system_error&) {
      // The threads there are take it.
    }
  }
  pool->work.notify_one();
}

}  // namespace

void UseForkableHelperThreads() { wanted = true; }

void InstallForkableHelperThreadsIfWanted() {
  if (!wanted || in_use) return;
  pool = new (pool_storage) Pool();
  JS::SetHelperThreadTaskCallback(&Dispatch, kThreads, kStackBytes);
  in_use = true;
}

bool ForkableHelperThreadsInUse() { return in_use; }

void PrepareForFork() {
  if (!in_use) return;
  pool->mutex.lock();
  while (pool->pending > 0 || pool->running > 0) {
    std::unique_lock<std::mutex> lock(pool->mutex, std::adopt_lock);
    pool->idle.wait(lock);
    lock.release();
  }
}

void AfterForkInParent() {
  if (in_use) pool->mutex.unlock();
}

void AfterForkInChild() {
  if (!in_use) return;
  // The parent's threads did not come along, and its lock is held by a thread that is not
  // here: the child's pool starts empty.
  pool = new (pool_storage) Pool();
}

}  // namespace signpost
