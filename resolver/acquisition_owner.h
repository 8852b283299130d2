#pragma once
// AcquisitionOwner: what a ScriptAcquisition sees of the resolver it works for: the
// listeners it tells about acquisition, and the poll tick that answers the queued requests.
// Every call is made on the host's thread.

#include "host/status.h"

namespace signpost {

class AcquisitionOwner {
 public:
  // A refresh began: OnAcquisitionStarted to every listener, in registration order.
  virtual void NotifyAcquisitionStarted() = 0;
  // The location is known (S_OK: its download started) or discovery found none (E_FAIL):
  // OnLocationResult to every listener.
  virtual void NotifyLocationResult(HResult code) = 0;
  // Discovery started: the resolver's poll step (it keeps one tick armed).
  virtual void PollStep() = 0;
  // The acquisition ended: the queued requests need not sit out the rest of the interval.
  virtual void PollSoon() = 0;

 protected:
  ~AcquisitionOwner() = default;
};

}  // namespace signpost
