/*
 * A bounded map guarded by one mutex, with a queue of its names in order of first insertion. Both
 * must hold the same names, or eviction would miss.
 */
#include "pac/name_answer_cache.h"

namespace signpost {

std::optional<std::string> NameAnswerCache::Find(const std::string& host) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(host);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void NameAnswerCache::Put(const std::string& host, const std::string& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(host);
  if (found != entries_.end()) {
    // The name keeps its place in the queue, so an update does not delay its eviction.
    found->second = answer;
    return;
  }
  oldest_first_.push_back(host);
  try {
    entries_.emplace(host, answer);
  } catch (...) {
    // Undoes the push when the insertion throws.
    oldest_first_.pop_back();
    throw;
  }
  if (entries_.size() <= capacity_) return;
  entries_.erase(oldest_first_.front());
  oldest_first_.pop_front();
}

size_t NameAnswerCache::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void NameAnswerCache::ClearForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
  oldest_first_.clear();
}

}  // namespace signpost
