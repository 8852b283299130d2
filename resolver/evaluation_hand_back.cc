/*
 * Outcomes gather under the mutex, and the first one posts a delivery; that delivery runs the
 * dispatcher's DeliverFinished, which empties the list through TakeAll.
 */
#include "resolver/evaluation_hand_back.h"

#include "host/spin_wait.h"
#include "resolver/evaluation_dispatcher.h"

namespace signpost {

EvaluationHandBack::EvaluationHandBack(EvaluationDispatcher* dispatcher, Unknown* resolver,
                                       HostTimer* timer)
    : dispatcher_(dispatcher),
      resolver_(resolver),
      hand_back_(new HostThreadHandBack(ComPtr<HostTimer>(timer))) {}

void EvaluationHandBack::Deliver() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared before the outcomes are taken: one added in between posts another delivery, which
    // may find nothing. Cleared afterwards, that outcome could be left waiting with no delivery
    // posted.
    delivery_posted_ = false;
  }
  if (!dispatcher_) return;
  // Answering may let the host drop its last reference on the resolver.
  ComPtr<Unknown> keep_alive(resolver_);
  dispatcher_->DeliverFinished();
}

void EvaluationHandBack::Add(uint64_t ticket, EvaluationOutcome outcome) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  SpinThenLock(lock);
  if (!hand_back_) return;
  finished_.emplace_back(ticket, std::move(outcome));
  if (delivery_posted_) return;
  // The posted closure holds a reference, so this object outlives the delivery.
  ComPtr<EvaluationHandBack> self(this);
  // If Post returns false, the next Add tries again.
  delivery_posted_ = hand_back_->Post([self] { self->Deliver(); });
}

std::vector<EvaluationHandBack::Finished> EvaluationHandBack::TakeAll() {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  SpinThenLock(lock);
  std::vector<Finished> taken;
  taken.swap(finished_);
  return taken;
}

void EvaluationHandBack::Detach() {
  ComPtr<HostThreadHandBack> hand_back;
  // Declared outside the locked block, so dropped outcomes are destroyed after the mutex is
  // released.
  std::vector<Finished> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hand_back = std::move(hand_back_);
    delivery_posted_ = false;
    dropped.swap(finished_);
  }
  dispatcher_ = nullptr;
  resolver_ = nullptr;
  if (hand_back) hand_back->Detach();
}

}  // namespace signpost
