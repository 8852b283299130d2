#pragma once
// LogWriter: the host's log. Each line goes to one stream (standard error or a file) with
// the local time and the level.

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "host/component.h"
#include "host/host_services.h"

namespace signpost {

class LogWriter final : public Component<LogWriter, HostLog> {
 public:
  // Writes to `stream`, which the caller keeps open while the writer lives.
  explicit LogWriter(FILE* stream);
  // Also hands each line to an observer (the public API's log callback); may be empty.
  void SetObserver(std::function<void(const std::string&)> observer);

  HResult Write(int32_t level, int32_t facility, int32_t lines, const char* text,
                int32_t reserved) override;
  // Writes a line of the host's own.
  void Line(int32_t level, const std::string& text);

 private:
  ~LogWriter() override = default;
  FILE* stream_;
  std::mutex mutex_;
  std::function<void(const std::string&)> observer_;
};

}  // namespace signpost
