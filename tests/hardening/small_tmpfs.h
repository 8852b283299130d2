#pragma once
// A small tmpfs for tests of full and read-only folders. Mounting needs root (or a mount
// namespace of one's own); each call answers false where this process may not, so the test
// can skip with a clear message. ScratchFolder unmounts what is left below it.

#include <cstddef>
#include <string>

namespace signpost {

// Mounts a tmpfs of `bytes` at path (made when missing), owned by this user, mode 0700.
bool MountSmallTmpfs(const std::string& path, size_t bytes);
bool RemountReadOnly(const std::string& path);
// Fills the file system that holds folder with one file until no byte is left.
bool FillFileSystem(const std::string& folder);

}  // namespace signpost
