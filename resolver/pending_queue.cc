/*
 * A deque of requests in which taking one out moves it to a local first, so sinks are released
 * after the deque has been updated.
 */
#include "resolver/pending_queue.h"

#include <utility>

namespace signpost {

void PendingQueue::Push(ResultSink* sink, RequestKind kind, const char* url, const char* host) {
  requests_.emplace_back(sink, kind, url, host);
}

std::optional<PendingRequest> PendingQueue::PopFront() {
  if (requests_.empty()) return std::nullopt;
  // Moved out before pop_front destroys the element it refers to.
  std::optional<PendingRequest> head(std::move(requests_.front()));
  requests_.pop_front();
  return head;
}

bool PendingQueue::RemoveFirstOf(ResultSink* sink) {
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    if (it->sink.Get() == sink) {
      PendingRequest removed = std::move(*it);
      requests_.erase(it);
      return true;  // `removed` releases the sink only now, with the queue consistent
    }
  }
  return false;
}

void PendingQueue::Clear() {
  // The swap leaves the queue empty before the first sink is released.
  std::deque<PendingRequest> dropped;
  dropped.swap(requests_);
}

}  // namespace signpost
