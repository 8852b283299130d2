#include "discovery/os_detection_job.h"

#include <utility>

#include "discovery/discovery_agent.h"
#include "host/host_thread_hand_back.h"

namespace signpost {

OsDetectionJob::OsDetectionJob(ComPtr<DiscoveryAgent> agent, ComPtr<HostTimer> timer,
                               OsDetectionFunction detect, uint32_t generation)
    : agent_(std::move(agent)),
      timer_(std::move(timer)),
      detect_(std::move(detect)),
      generation_(generation) {}

OsDetectionJob::~OsDetectionJob() = default;

void OsDetectionJob::OsDetectionCallback(void* context) {
  ComPtr<OsDetectionJob> job = ComPtr<OsDetectionJob>::Adopt(static_cast<OsDetectionJob*>(context));
  job->found_ = job->detect_ && job->detect_(job->url_, kUrlSize);
  job->url_[kUrlSize - 1] = '\0';
  // Once posted only the worker's reference is dropped: the host's thread owns the job.
  auto hand_back = MakeCounted<HostThreadHandBack>(job->timer_);
  (void)hand_back->Post([job] { job->Report(); });
}

void OsDetectionJob::Report() {
  // Both references end here, on the host's thread, whichever thread drops the job last.
  ComPtr<DiscoveryAgent> agent = std::move(agent_);
  ComPtr<HostTimer> timer = std::move(timer_);
  if (agent) agent->OsDetectionDone(generation_, found_ ? url_ : nullptr);
}

}  // namespace signpost
