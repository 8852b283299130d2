#include "platform/os_version.h"

#include <sys/utsname.h>

#include <cstdio>

namespace signpost {

bool QueryOsVersion(OsVersion* version) {
  if (!version) return false;
  utsname names;
  if (uname(&names) != 0) return false;
  // The release reads "major.minor.patch-flavour"; only the first two numbers matter here.
  int major = 0;
  int minor = 0;
  if (std::sscanf(names.release, "%d.%d", &major, &minor) != 2) return false;
  version->major = major;
  version->minor = minor;
  return true;
}

}  // namespace signpost
