#include "embedded/worker_pool.h"

namespace signpost {
namespace {

struct Work {
  uv_work_t uv;
  HostWorkFunction function;
  void* context;
};

}  // namespace

HResult WorkerPool::Queue(HostWorkFunction function, void* context, uint32_t flags) {
  if (!function || flags != 0) return E_FAIL;
  auto* work = new Work{{}, function, context};
  int rc = uv_queue_work(
      loop_, &work->uv,
      [](uv_work_t* uv) {
        auto* w = reinterpret_cast<Work*>(uv);
        w->function(w->context);
      },
      [](uv_work_t* uv, int) { delete reinterpret_cast<Work*>(uv); });
  if (rc != 0) {
    delete work;
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace signpost
