#pragma once
// EvaluationHandBack: carries finished evaluations from the engine threads back to the
// resolver's thread. An engine thread adds its outcome and, when no delivery is on its way
// yet, posts one through a HostThreadHandBack; on the host's thread the resolver's
// EvaluationDispatcher takes every outcome gathered by then. So the resolver's state is only ever
// touched on its own thread, and a burst of answers costs one timer.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_services.h"
#include "host/host_thread_hand_back.h"
#include "pac/evaluation_pool.h"

namespace signpost {

class EvaluationDispatcher;

class EvaluationHandBack final : public Component<EvaluationHandBack, Unknown> {
 public:
  using Finished = std::pair<uint64_t, EvaluationOutcome>;

  // `dispatcher` and `resolver` are back links (not counted): the dispatcher detaches this
  // object before it lets go of it. `resolver`, the dispatcher's owner, is held across each
  // delivery. The timer must answer Arm from any thread.
  EvaluationHandBack(EvaluationDispatcher* dispatcher, Unknown* resolver, HostTimer* timer);

  // Any thread: one finished evaluation. Dropped once detached.
  void Add(uint64_t ticket, EvaluationOutcome outcome);
  // Host thread: every finished evaluation, in the order they were added.
  std::vector<Finished> TakeAll();
  // Host thread: cancels a delivery on its way and forgets the dispatcher; what still
  // arrives is dropped.
  void Detach();

 private:
  ~EvaluationHandBack() override = default;
  // Host thread: the dispatcher takes what has finished.
  void Deliver();

  EvaluationDispatcher* dispatcher_;  // host thread only
  Unknown* resolver_;
  std::mutex mutex_;
  ComPtr<HostThreadHandBack> hand_back_;  // null once detached
  bool delivery_posted_ = false;
  std::vector<Finished> finished_;
};

}  // namespace signpost
