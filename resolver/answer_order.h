#pragma once
// AnswerOrder: answers that must wait for earlier ones. Evaluations on several engine
// threads finish in any order, but each sink hears its answers in the order of its requests,
// and the requests of one drain of the pending queue are answered in their arrival order.
// Every answer the resolver gives while evaluations are under way passes through here;
// requests of different sinks outside a drain never wait for each other, so a request held
// up by a slow name lookup holds up only the answers that must come after it.
//
// Threads: the resolver's thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/com_ptr.h"
#include "host/resolver_interfaces.h"
#include "pac/script_error.h"
#include "resolver/ticket_chain.h"

namespace signpost {

class AnswerOrder {
 public:
  using Ticket = uint64_t;
  // Requests outside a drain of the pending queue.
  static constexpr uint64_t kNoBatch = 0;

  // One answer that may go out now.
  struct Answer {
    ComPtr<ResultSink> sink;
    std::optional<std::string> result;
    std::optional<ScriptError> error;
    std::string host;
    std::vector<std::string> alerts;
  };

  // Whether an answer for sink in batch would have to wait now.
  bool MustWait(ResultSink* sink, uint64_t batch) const;
  // A new request of sink (a counted reference is kept) in batch; its answer comes later.
  Ticket Enter(ResultSink* sink, uint64_t batch, std::string host);
  // The answer of ticket is known. Unknown tickets (entries dropped by Clear) are ignored.
  void Finish(Ticket ticket, std::optional<std::string> result,
              std::optional<ScriptError> error = std::nullopt,
              std::vector<std::string> alerts = {});
  // The next answer whose turn has come, taken out; none when every known answer waits.
  std::optional<Answer> TakeReady();

  // Drops every entry; the sinks are released without being called.
  void Clear();
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Answer answer;
    uint64_t batch = kNoBatch;
    bool finished = false;
    bool ready = false;
  };

  bool Releasable(Ticket ticket, const Entry& entry) const;
  void MarkIfReleasable(Ticket ticket);
  void MarkFront(TicketChain* chain);

  Ticket next_ = 1;
  std::map<Ticket, Entry> entries_;
  std::unordered_map<ResultSink*, TicketChain> by_sink_;
  std::unordered_map<uint64_t, TicketChain> by_batch_;
  std::deque<Ticket> ready_;
};

}  // namespace signpost
