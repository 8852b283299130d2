#pragma once
// The largest PAC script the resolver takes, downloaded or read from its disk copy. It
// matches the embedded host's own transfer limit, so whatever a download delivers can also
// be read back from the disk.

#include <cstddef>

namespace signpost {

constexpr size_t kMaxScriptBytes = size_t{1} << 20;

}  // namespace signpost
