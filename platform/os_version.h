#pragma once
// The running operating system's kernel version.

namespace signpost {

struct OsVersion {
  int major = 0;
  int minor = 0;
};

// Fills *version from the kernel's release text; false when it cannot be read.
bool QueryOsVersion(OsVersion* version);

}  // namespace signpost
