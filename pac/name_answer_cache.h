#pragma once
// NameAnswerCache: a process-wide table from host-name text to the text a lookup answered.
// Filled with successful lookups only; entries never expire and are compared exactly, letter
// case included. Shared by every evaluation of the process, on any thread: it is guarded.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace signpost {

class NameAnswerCache {
 public:
  std::optional<std::string> Find(const std::string& host) const;
  // Adds or replaces host's entry.
  void Put(const std::string& host, const std::string& answer);
  size_t Size() const;
  // Nothing in the module forgets answers; tests start from an empty table.
  void ClearForTesting();

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> entries_;
};

}  // namespace signpost
