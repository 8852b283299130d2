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
  entries_[host] = answer;
}

size_t NameAnswerCache::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void NameAnswerCache::ClearForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace signpost
