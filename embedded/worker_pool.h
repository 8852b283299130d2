#pragma once
// WorkerPool: the host's HostWorker over libuv's thread pool.

#include <uv.h>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_threading.h"

namespace signpost {

// Queue runs on the loop thread; the functions run on libuv's worker threads.
class WorkerPool final : public Component<WorkerPool, HostWorker> {
 public:
  explicit WorkerPool(uv_loop_t* loop) : loop_(loop) {}
  HResult Queue(HostWorkFunction function, void* context, uint32_t flags) override;

 private:
  ~WorkerPool() override = default;
  uv_loop_t* loop_;
};

}  // namespace signpost
