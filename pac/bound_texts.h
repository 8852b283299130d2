#pragma once
// The errors of an evaluation stopped by one of its bounds, as the resolver reports them:
// "stopped: past the 5000 ms time limit", "stopped: past the 64 MiB memory limit".

#include <cstddef>
#include <cstdint>
#include <string>

namespace signpost {

std::string TimeLimitText(int64_t milliseconds);
std::string MemoryLimitText(size_t bytes);

}  // namespace signpost
