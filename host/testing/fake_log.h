#pragma once
// FakeLog: a HostLog that records every line with its arguments.

#include <string>
#include <vector>

#include "host/component.h"
#include "host/host_services.h"
#include "host/testing/tracked_object.h"

namespace signpost {

struct FakeLogEntry {
  int32_t level;
  int32_t facility;
  int32_t lines;
  std::string text;
  int32_t reserved;
};

class FakeLog final : public Component<FakeLog, HostLog>, private TrackedObject {
 public:
  FakeLog() : TrackedObject("FakeLog") {}

  // Fails the running test for a text longer than 2047 bytes.
  HResult Write(int32_t level, int32_t facility, int32_t lines, const char* text,
                int32_t reserved) override;

  const std::vector<FakeLogEntry>& entries() const { return entries_; }
  // The texts alone, in writing order.
  std::vector<std::string> Lines() const;
  void Clear() { entries_.clear(); }

 private:
  ~FakeLog() override = default;

  std::vector<FakeLogEntry> entries_;
};

}  // namespace signpost
