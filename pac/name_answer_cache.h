#pragma once
// NameAnswerCache: a process-wide table from host-name text to the text a lookup answered.
// Filled with successful lookups only; entries never expire and are compared exactly, letter
// case included. Shared by every evaluation of the process, on any thread: it is guarded.
// It holds at most `capacity` names: a new name past that pushes out the oldest, so a host
// that runs for months over ever new names keeps a table of bounded size.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace signpost {

class NameAnswerCache {
 public:
  static constexpr size_t kDefaultCapacity = 10000;
  explicit NameAnswerCache(size_t capacity = kDefaultCapacity)
      : capacity_(capacity == 0 ? 1 : capacity) {}

  std::optional<std::string> Find(const std::string& host) const;
  // Adds or replaces host's entry.
  void Put(const std::string& host, const std::string& answer);
  size_t Size() const;
  // Nothing in the module forgets answers; tests start from an empty table.
  void ClearForTesting();

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> entries_;
  std::deque<std::string> oldest_first_;
};

}  // namespace signpost
