#pragma once
// FakeWorker: a HostWorker whose queued functions run only when the test runs them, on the
// test's thread (RunAll) or each on a thread of its own that is joined before the call
// returns (RunAllOnThreads). Destroying it with work still queued fails the test: the
// contexts of that work would never be given back.

#include <cstdint>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_threading.h"
#include "host/testing/fake_factory.h"
#include "host/testing/tracked_object.h"

namespace signpost {

class FakeWorker final : public Component<FakeWorker, HostWorker>, private TrackedObject {
 public:
  FakeWorker() : TrackedObject("FakeWorker") {}

  // Keeps the function for later; the failure set with Fail, E_FAIL for a null function
  // or non-zero flags.
  HResult Queue(HostWorkFunction function, void* context, uint32_t flags) override;

  void Fail(HResult code) { failure_ = code; }

  // Runs the work queued so far, oldest first; work that it queues waits for the next run.
  // Answers how many functions ran.
  size_t RunAll();
  // As RunAll, each function on a new thread, one after another, each joined at once.
  size_t RunAllOnThreads();

  size_t pending_count() const { return pending_.size(); }
  int queued_count() const { return queued_count_; }

  // Makes `factory` hand out this worker (a new reference each time) for kClassHostWorker.
  void ProvideThrough(FakeFactory* factory);

 private:
  struct Work {
    HostWorkFunction function;
    void* context;
  };

  ~FakeWorker() override;

  HResult failure_ = S_OK;
  int queued_count_ = 0;
  std::vector<Work> pending_;
};

}  // namespace signpost
