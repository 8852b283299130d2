// gethostname for the library's users. It reads the name from uname() rather than calling the C
// library's gethostname, which this definition would shadow inside the library itself. No
// <unistd.h> here: its declaration carries fortify wrappers and a non-null promise that would
// turn the argument checks below into dead code.

#include <sys/utsname.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/sockets_compat.h"

extern "C" SIGNPOST_SOCKETS_EXPORT int gethostname(char* buffer, size_t size) noexcept {
  utsname names;
  if (!buffer || uname(&names) != 0) {
    errno = EFAULT;
    return -1;
  }
  size_t length = std::strlen(names.nodename);
  if (length >= size) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(buffer, names.nodename, length + 1);
  return 0;
}
