#pragma once
// OsDetectionJob: one run of the operating system's detection for a DiscoveryAgent. The
// detection blocks, so it runs on a host worker thread; its result must reach the agent
// (and through it the resolver) on the host's thread, one call at a time like every other
// call into them. The worker therefore posts the report through a HostThreadHandBack.
//
// References: the agent's queueing hands the worker one reference on the job as the work's
// context, given back by OsDetectionCallback; the posted report holds its own until it has
// run. The job holds the agent (and the timer) until then, so neither goes away while the
// detection runs. An agent that was stopped or started again meanwhile ignores the result.

#include <cstdint>

#include "discovery/os_detection.h"
#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"

namespace signpost {

class DiscoveryAgent;

class OsDetectionJob final : public Component<OsDetectionJob, Unknown> {
 public:
  // The detection's URL buffer, as the provider interface sizes it.
  static constexpr uint32_t kUrlSize = 256;

  // `generation` names the agent's discovery that queued the job.
  OsDetectionJob(ComPtr<DiscoveryAgent> agent, ComPtr<HostTimer> timer, OsDetectionFunction detect,
                 uint32_t generation);

  // The worker function: `context` is a job with the reference queued for it. Runs the
  // detection, then posts the report. Should that fail, the result is lost: the resolver's
  // acquisition deadline ends a discovery that never reports.
  static void OsDetectionCallback(void* context);

 private:
  ~OsDetectionJob() override;
  // On the host's thread: hands the result to the agent.
  void Report();

  ComPtr<DiscoveryAgent> agent_;
  ComPtr<HostTimer> timer_;
  OsDetectionFunction detect_;
  uint32_t generation_;
  char url_[kUrlSize] = {};
  bool found_ = false;
};

}  // namespace signpost
