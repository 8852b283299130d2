#pragma once
// TicketChain: the tickets of one sink or one drain that are under way, oldest first.
//
// A sink has one request under way most of the time, and a chain is made and dropped with
// it: a vector of one allocates once, where a deque allocates its map and a 512-byte block.
// Tickets taken from the front are dropped when the chain empties, or in one move once they
// outnumber the ones left, so a chain that never empties stays as long as what it holds.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace signpost {

class TicketChain {
 public:
  using Ticket = uint64_t;

  bool empty() const { return taken_ == tickets_.size(); }
  Ticket front() const { return tickets_[taken_]; }
  void push_back(Ticket ticket) { tickets_.push_back(ticket); }
  void pop_front() {
    ++taken_;
    if (taken_ == tickets_.size()) {
      tickets_.clear();
      taken_ = 0;
    } else if (taken_ >= kCompactAt && taken_ * 2 >= tickets_.size()) {
      tickets_.erase(tickets_.begin(), tickets_.begin() + static_cast<std::ptrdiff_t>(taken_));
      taken_ = 0;
    }
  }

 private:
  static constexpr size_t kCompactAt = 64;
  std::vector<Ticket> tickets_;
  size_t taken_ = 0;
};

}  // namespace signpost
