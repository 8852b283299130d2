/*
 * Queues work instead of running it, so the test decides when it runs and on which kind of thread.
 * Work still queued at destruction fails the test.
 */
#include "host/testing/fake_worker.h"

#include <thread>
#include <utility>

#include "gtest/gtest.h"
#include "host/host_classes.h"

namespace signpost {

FakeWorker::~FakeWorker() {
  EXPECT_TRUE(pending_.empty()) << pending_.size() << " worker functions left queued";
}

HResult FakeWorker::Queue(HostWorkFunction function, void* context, uint32_t flags) {
  if (Failed(failure_)) return failure_;
  if (!function || flags != 0) return E_FAIL;
  pending_.push_back({function, context});
  ++queued_count_;
  return S_OK;
}

size_t FakeWorker::RunAll() {
  // Emptying the queue first lets a function call Queue again; that work waits for the next run.
  std::vector<Work> work = std::move(pending_);
  pending_.clear();
  for (const Work& w : work) w.function(w.context);
  return work.size();
}

size_t FakeWorker::RunAllOnThreads() {
  std::vector<Work> work = std::move(pending_);
  pending_.clear();
  // Each thread is joined before the next starts, so the order of queueing is kept.
  for (const Work& w : work) std::thread([w] { w.function(w.context); }).join();
  return work.size();
}

void FakeWorker::ProvideThrough(FakeFactory* factory) {
  ComPtr<FakeWorker> self(this);
  factory->Provide(kClassHostWorker, [self](void** out) {
    *out = static_cast<HostWorker*>(ComPtr<HostWorker>(self.Get()).Detach());
    return S_OK;
  });
}

}  // namespace signpost
