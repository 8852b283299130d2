#include "resolver/script_size_limit.h"

#include <algorithm>
#include <atomic>

namespace signpost {
namespace {

std::atomic<size_t> limit{kMaxScriptBytes};

}  // namespace

size_t ScriptSizeLimit() { return limit.load(std::memory_order_relaxed); }

void SetScriptSizeLimit(size_t bytes) {
  limit.store(std::clamp(bytes, kSmallestScriptLimit, kLargestScriptLimit),
              std::memory_order_relaxed);
}

}  // namespace signpost
