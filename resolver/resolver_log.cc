/*
 * Formats each event into a stack buffer and hands it to the host's log in a single Write.
 */
#include "resolver/resolver_log.h"

#include <cstdarg>
#include <cstdio>

namespace signpost {
namespace {
constexpr size_t kLogLineSize = 2048;
}  // namespace

void WriteLogLine(HostLog* log, const char* format, ...) {
  if (!log) return;
  char line[kLogLineSize];
  va_list arguments;
  va_start(arguments, format);
  int written = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // Negative means formatting failed, so the line is dropped; a count above 2047 only means the
  // text was cut.
  if (written < 0) return;
  line[sizeof line - 1] = '\0';
  (void)log->Write(kLogLevelDebug, kLogFacilityResolver, kLogOneLine, line, 0);
}

}  // namespace signpost
