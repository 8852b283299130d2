/*
 * Formats a limit as text, milliseconds as given and bytes in whole MiB.
 */
#include "pac/bound_texts.h"

namespace signpost {

std::string TimeLimitText(int64_t milliseconds) {
  return "stopped: past the " + std::to_string(milliseconds) + " ms time limit";
}

std::string MemoryLimitText(size_t bytes) {
  // 67108864 >> 20 is 64.
  return "stopped: past the " + std::to_string(bytes >> 20) + " MiB memory limit";
}

}  // namespace signpost
