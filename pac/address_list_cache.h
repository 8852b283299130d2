#pragma once
// AddressListCache: the process-wide table from host-name text to every address it resolved
// to, both families, as the ';'-separated text dnsResolveEx answers. The list answers' own
// counterpart of HostAddressCache: filled with successful lookups only, never expiring,
// keys compared exactly. Shared by every evaluation of the process, on any thread: guarded.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace signpost {

class AddressListCache {
 public:
  static AddressListCache& Instance();

  std::optional<std::string> Find(const std::string& host) const;
  // Adds or replaces host's entry.
  void Put(const std::string& host, const std::string& list);
  size_t Size() const;
  // Nothing in the module forgets answers; tests start from an empty table.
  void ClearForTesting();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> entries_;
};

}  // namespace signpost
