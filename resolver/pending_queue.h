#pragma once
// PendingQueue: the requests waiting for acquisition, first in first out.

#include <deque>
#include <optional>

#include "resolver/pending_request.h"

namespace signpost {

class PendingQueue {
 public:
  bool empty() const { return requests_.empty(); }
  size_t size() const { return requests_.size(); }

  // Appends at the tail; the request takes a reference on the sink and copies the texts.
  void Push(ResultSink* sink, RequestKind kind, const char* url, const char* host);
  // Detaches the head; none when the queue is empty.
  std::optional<PendingRequest> PopFront();
  // Destroys the oldest request of the sink (the sink is released, not called); false when
  // the sink has none waiting.
  bool RemoveFirstOf(ResultSink* sink);
  // Destroys every request unanswered.
  void Clear();

 private:
  std::deque<PendingRequest> requests_;
};

}  // namespace signpost
