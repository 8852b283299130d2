#pragma once
// The memory this process holds, as the kernel counts it.

#include <cstddef>

namespace signpost {

// The process's resident memory in bytes, or 0 when it cannot be read. Reads one small
// kernel file and allocates nothing, so a watchdog thread may call it often.
size_t ResidentBytes();

}  // namespace signpost
