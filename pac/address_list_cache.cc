#include "pac/address_list_cache.h"

namespace signpost {

AddressListCache& AddressListCache::Instance() {
  static AddressListCache* cache = new AddressListCache();
  return *cache;
}

std::optional<std::string> AddressListCache::Find(const std::string& host) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(host);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void AddressListCache::Put(const std::string& host, const std::string& list) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[host] = list;
}

size_t AddressListCache::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void AddressListCache::ClearForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace signpost
