/*
 * Holds a finished answer back until its ticket is at the front of its sink's chain and, for a
 * request of a drain, at the front of the batch's chain too. Enter appends the ticket to those
 * chains, Finish stores the answer and may queue the ticket in ready_, and TakeReady takes one
 * entry out and looks at the new fronts, which can queue more. A caller therefore has to repeat
 * TakeReady until it gives nothing.
 */
#include "resolver/answer_order.h"

#include <utility>

namespace signpost {
namespace {

// Removes ticket from the front of the chain in `chains` under key, and the chain when it
// is left empty.
template <class Map, class Key>
void PopFront(Map* chains, const Key& key, AnswerOrder::Ticket ticket) {
  auto it = chains->find(key);
  if (it == chains->end() || it->second.empty() || it->second.front() != ticket) return;
  it->second.pop_front();
  // An empty chain must not stay in the map: MustWait looks only at whether the key exists, and
  // Releasable calls front() without testing for empty.
  if (it->second.empty()) chains->erase(it);
}

}  // namespace

bool AnswerOrder::MustWait(ResultSink* sink, uint64_t batch) const {
  return by_sink_.count(sink) > 0 || (batch != kNoBatch && by_batch_.count(batch) > 0);
}

AnswerOrder::Ticket AnswerOrder::Enter(ResultSink* sink, uint64_t batch, std::string host) {
  // Clear does not reset next_, so a late Finish for a dropped ticket cannot hit a newer entry.
  const Ticket ticket = next_++;
  Entry& entry = entries_[ticket];
  entry.answer.sink = ComPtr<ResultSink>(sink);
  entry.answer.host = std::move(host);
  entry.batch = batch;
  by_sink_[sink].push_back(ticket);
  if (batch != kNoBatch) by_batch_[batch].push_back(ticket);
  return ticket;
}

void AnswerOrder::Finish(Ticket ticket, std::optional<std::string> result,
                         std::optional<ScriptError> error, std::vector<std::string> alerts) {
  auto it = entries_.find(ticket);
  // A second Finish for the same ticket is ignored; the first answer stands.
  if (it == entries_.end() || it->second.finished) return;
  Entry& entry = it->second;
  entry.finished = true;
  entry.answer.result = std::move(result);
  entry.answer.error = std::move(error);
  entry.answer.alerts = std::move(alerts);
  MarkIfReleasable(ticket);
}

bool AnswerOrder::Releasable(Ticket ticket, const Entry& entry) const {
  // The ready flag keeps a ticket from being queued twice, as when it becomes the front of both
  // chains in one TakeReady.
  if (!entry.finished || entry.ready) return false;
  auto sink = by_sink_.find(entry.answer.sink.Get());
  if (sink == by_sink_.end() || sink->second.front() != ticket) return false;
  if (entry.batch == kNoBatch) return true;
  auto batch = by_batch_.find(entry.batch);
  return batch != by_batch_.end() && batch->second.front() == ticket;
}

void AnswerOrder::MarkIfReleasable(Ticket ticket) {
  auto it = entries_.find(ticket);
  if (it == entries_.end() || !Releasable(ticket, it->second)) return;
  it->second.ready = true;
  ready_.push_back(ticket);
}

void AnswerOrder::MarkFront(TicketChain* chain) {
  if (chain && !chain->empty()) MarkIfReleasable(chain->front());
}

std::optional<AnswerOrder::Answer> AnswerOrder::TakeReady() {
  if (ready_.empty()) return std::nullopt;
  const Ticket ticket = ready_.front();
  ready_.pop_front();
  auto it = entries_.find(ticket);
  if (it == entries_.end()) return std::nullopt;
  // The local entry holds the sink's reference past the erase, so the pointer used as a key below
  // stays valid.
  Entry entry = std::move(it->second);
  entries_.erase(it);
  ResultSink* sink = entry.answer.sink.Get();
  PopFront(&by_sink_, sink, ticket);
  if (entry.batch != kNoBatch) PopFront(&by_batch_, entry.batch, ticket);
  // Whoever waited for this answer may be free to go now.
  auto next_of_sink = by_sink_.find(sink);
  if (next_of_sink != by_sink_.end()) MarkFront(&next_of_sink->second);
  // For kNoBatch this finds nothing, since Enter makes no chain under it.
  auto next_of_batch = by_batch_.find(entry.batch);
  if (next_of_batch != by_batch_.end()) MarkFront(&next_of_batch->second);
  return std::move(entry.answer);
}

void AnswerOrder::Clear() {
  std::map<Ticket, Entry> entries;
  entries.swap(entries_);
  by_sink_.clear();
  by_batch_.clear();
  ready_.clear();
  // `entries` releases the sinks here, once this object is consistent again.
}

}  // namespace signpost
