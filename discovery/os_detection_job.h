#pragma once
// OsDetectionJob: one run of the operating system's detection for a DiscoveryAgent. The
// detection blocks, so it runs on a host worker thread; its result must reach the agent
// (and through it the resolver) on the host's thread, one call at a time like every other
// call into them. The worker therefore arms the host timer for 0 ms with this job, and the
// timer's Invoke reports to the agent.
//
// References: the agent's queueing hands the worker one reference on the job as the work's
// context, given back by OsDetectionCallback; the timer holds its own until Invoke. The job
// holds the agent (and the timer) until Invoke, so neither goes away while the detection
// runs. An agent that was stopped or started again meanwhile ignores the result.

#include <cstdint>

#include "discovery/os_detection.h"
#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"

namespace signpost {

class DiscoveryAgent;

class OsDetectionJob final : public Component<OsDetectionJob, HostCallback> {
 public:
  // The detection's URL buffer, as the provider interface sizes it.
  static constexpr uint32_t kUrlSize = 256;

  // `generation` names the agent's discovery that queued the job.
  OsDetectionJob(ComPtr<DiscoveryAgent> agent, ComPtr<HostTimer> timer, OsDetectionFunction detect,
                 uint32_t generation);

  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<HostCallback>(kUnknownIid), As<HostCallback>(HostCallback::kIid));
  }

  // The worker function: `context` is a job with the reference queued for it. Runs the
  // detection, then arms the timer. Should arming fail, the result is lost: the resolver's
  // acquisition deadline ends a discovery that never reports.
  static void OsDetectionCallback(void* context);

  // The timer's expiry, on the host's thread: hands the result to the agent. Answers 0.
  HResult Invoke() override;

 private:
  ~OsDetectionJob() override;

  ComPtr<DiscoveryAgent> agent_;
  ComPtr<HostTimer> timer_;
  OsDetectionFunction detect_;
  uint32_t generation_;
  char url_[kUrlSize] = {};
  bool found_ = false;
};

}  // namespace signpost
