#pragma once
// The largest PAC script a resolver takes, downloaded or read from its disk copy. The
// default matches the embedded host's own transfer limit; a host that takes larger scripts
// says so in the MaxScriptBytes setting, which each resolver reads at Initialize and hands
// to its own download and disk copy, so that whatever a download delivers can also be read
// back from the disk. Nothing of it is process-wide: two resolvers keep their own limits.

#include <cstddef>

namespace signpost {

constexpr size_t kMaxScriptBytes = size_t{1} << 20;
// The bounds of the setting: smaller is no PAC script, larger no longer one to evaluate.
constexpr size_t kSmallestScriptLimit = size_t{1} << 10;
constexpr size_t kLargestScriptLimit = size_t{256} << 20;

// bytes within the bounds above.
size_t ClampScriptSizeLimit(size_t bytes);

}  // namespace signpost
