#include "resolver/evaluation_hand_back.h"

#include "resolver/proxy_resolver.h"

namespace signpost {

EvaluationHandBack::EvaluationHandBack(ProxyResolver* resolver, HostTimer* timer)
    : resolver_(resolver), timer_(timer) {}

HResult EvaluationHandBack::Invoke() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    armed_id_ = 0;
  }
  if (!resolver_) return S_OK;
  // Answering may let the host drop its last reference on the resolver.
  ComPtr<ProxyResolver> keep_alive(resolver_);
  resolver_->DeliverFinished();
  return S_OK;
}

void EvaluationHandBack::Add(uint64_t ticket, EvaluationOutcome outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!timer_) return;
  finished_.emplace_back(ticket, std::move(outcome));
  if (armed_) return;
  // Arming only queues the timer for the host's thread; it never calls back in here.
  armed_id_ = timer_->Arm(this, 0);
  armed_ = armed_id_ != 0;
}

std::vector<EvaluationHandBack::Finished> EvaluationHandBack::TakeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Finished> taken;
  taken.swap(finished_);
  return taken;
}

void EvaluationHandBack::Detach() {
  ComPtr<HostTimer> timer;
  HostTimerId id = 0;
  std::vector<Finished> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    timer = std::move(timer_);
    if (armed_) id = armed_id_;
    armed_ = false;
    armed_id_ = 0;
    dropped.swap(finished_);
  }
  resolver_ = nullptr;
  if (timer && id != 0) (void)timer->Cancel(id);  // E_FAIL: already on its way to fire
}

}  // namespace signpost
