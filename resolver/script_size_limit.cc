/*
 * Forces a size into the permitted range: 0 becomes 1024.
 */
#include "resolver/script_size_limit.h"

#include <algorithm>

namespace signpost {

size_t ClampScriptSizeLimit(size_t bytes) {
  return std::clamp(bytes, kSmallestScriptLimit, kLargestScriptLimit);
}

}  // namespace signpost
