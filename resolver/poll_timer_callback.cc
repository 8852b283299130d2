/*
 * Links one host timer tick to the resolver's poll step, keeping the timer's id so that the tick
 * can be cancelled.
 */
#include "resolver/poll_timer_callback.h"

#include "host/com_ptr.h"
#include "resolver/proxy_resolver.h"

namespace signpost {

PollTimerCallback::PollTimerCallback(ProxyResolver* resolver) : resolver_(resolver) {}

HResult PollTimerCallback::Invoke() {
  // Cleared before the poll step, which arms the next tick only when it finds this callback not
  // armed.
  timer_id_ = 0;
  armed_ = false;
  if (!resolver_) return S_OK;
  ComPtr<ProxyResolver> keep_alive(resolver_);
  resolver_->PollStep();
  return S_OK;
}

void PollTimerCallback::Arm(HostTimer* timer, uint32_t milliseconds) {
  if (!timer) return;
  armed_ = true;
  timer_id_ = timer->Arm(this, milliseconds);
  if (timer_id_ == 0) armed_ = false;
}

void PollTimerCallback::Detach(HostTimer* timer) {
  if (armed_ && timer && timer_id_ != 0) (void)timer->Cancel(timer_id_);  // E_FAIL: already firing
  timer_id_ = 0;
  armed_ = false;
  resolver_ = nullptr;
}

}  // namespace signpost
