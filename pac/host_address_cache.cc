#include "pac/host_address_cache.h"

namespace signpost {

HostAddressCache& HostAddressCache::Instance() {
  static HostAddressCache* cache = new HostAddressCache();
  return *cache;
}

std::optional<std::string> HostAddressCache::Find(const std::string& host) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = entries_.find(host);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void HostAddressCache::Put(const std::string& host, const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[host] = address;
}

size_t HostAddressCache::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

void HostAddressCache::ClearForTesting() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace signpost
