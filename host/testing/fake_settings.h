#pragma once
// FakeSettings: the host's settings store in memory. The test sets and inspects texts by
// key, makes reads of chosen keys fail, and counts reads and writes per key.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "host/component.h"
#include "host/host_services.h"
#include "host/testing/tracked_object.h"

namespace signpost {

class FakeSettings final : public Component<FakeSettings, HostSettings>, private TrackedObject {
 public:
  FakeSettings() : TrackedObject("FakeSettings") {}

  // A set key reads as 0 with a new value holding its text; an unset one as 0 with null;
  // a key made to fail as E_FAIL with null.
  HResult Read(const char* key, HostValue** value) override;
  // Keeps the value's text (up to its first zero byte); a null value removes the key.
  HResult Write(const char* key, HostValue* value) override;

  void Set(const std::string& key, const std::string& text) { values_[key] = text; }
  void Remove(const std::string& key) { values_.erase(key); }
  std::optional<std::string> Get(const std::string& key) const;
  // Reads of the key answer E_FAIL from now on (until AllowReads).
  void FailReads(const std::string& key) { failing_.insert(key); }
  void AllowReads(const std::string& key) { failing_.erase(key); }

  int ReadCount(const std::string& key) const;
  int WriteCount(const std::string& key) const;

 private:
  ~FakeSettings() override = default;

  std::map<std::string, std::string> values_;
  std::set<std::string> failing_;
  std::map<std::string, int> reads_;
  std::map<std::string, int> writes_;
};

}  // namespace signpost
