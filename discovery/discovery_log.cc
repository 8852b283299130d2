#include "discovery/discovery_log.h"

#include <cstdarg>
#include <cstddef>

#include "support/bounded_text.h"

namespace signpost {
namespace {

// The host's bound for one log line, terminator included.
constexpr size_t kLogLineSize = 2048;

}  // namespace

void DiscoveryLog::Write(const char* format, ...) const {
  if (!log_) return;
  char line[kLogLineSize];
  va_list arguments;
  va_start(arguments, format);
  FormatBoundedV(line, sizeof line, format, arguments);
  va_end(arguments);
  (void)log_->Write(kLogLevelDebug, kLogFacilityResolver, kLogOneLine, line, 0);
}

}  // namespace signpost
