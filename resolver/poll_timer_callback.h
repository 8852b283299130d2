#pragma once
// PollTimerCallback: the one-shot HostTimer callback that polls the resolver's state every
// 100 ms while requests wait for acquisition, and drains the queue on the first tick that
// finds the state settled.

#include "host/component.h"
#include "host/host_callback.h"
#include "host/host_services.h"

namespace signpost {

class ProxyResolver;

class PollTimerCallback final : public Component<PollTimerCallback, HostCallback> {
 public:
  // `resolver` is a back link (not counted): the resolver detaches the callback before it
  // releases it, and a callback that has been detached does nothing when it fires.
  explicit PollTimerCallback(ProxyResolver* resolver);

  // The timer fired: no longer armed; runs the resolver's poll step (holding a reference on
  // the resolver across it, since answering a request may let the host drop its own).
  HResult Invoke() override;

  bool armed() const { return armed_; }
  // Arms `timer` with this callback for `milliseconds`. Stays not armed when the timer gives
  // no id, so that the next poll step tries again.
  void Arm(HostTimer* timer, uint32_t milliseconds);
  // Cancels the armed timer, if any, and forgets the resolver: a tick that still arrives
  // (already taken by the host to fire) does nothing.
  void Detach(HostTimer* timer);

 private:
  ~PollTimerCallback() override = default;

  ProxyResolver* resolver_;
  HostTimerId timer_id_ = 0;
  bool armed_ = false;
};

}  // namespace signpost
