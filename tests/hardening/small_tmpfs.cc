/*
 * Produces full and read-only file systems on demand: a size-capped tmpfs is mounted first, then
 * either filled to its last byte or remounted read-only.
 */
#include "tests/hardening/small_tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace signpost {

bool MountSmallTmpfs(const std::string& path, size_t bytes) {
  (void)mkdir(path.c_str(), 0700);
  const std::string options = "size=" + std::to_string(bytes) +
                              ",mode=0700,uid=" + std::to_string(getuid()) +
                              ",gid=" + std::to_string(getgid());
  return mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

bool RemountReadOnly(const std::string& path) {
  // A remount replaces the mount's flags, so nosuid and nodev are given again to keep them.
  return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
               nullptr) == 0;
}

bool FillFileSystem(const std::string& folder) {
  const std::string path = folder + "/filler";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const char kBlock[4096] = {};
  size_t size = sizeof kBlock;
  int error = 0;
  // Whole blocks first, then smaller pieces, until not even one byte fits.
  while (size > 0) {
    const ssize_t written = write(fd, kBlock, size);
    if (written < 0 && errno == EINTR) continue;
    if (written > 0) continue;
    error = written < 0 ? errno : 0;
    // Halving from 4096 reaches 1 and then 0, which ends the loop; error is then from the failed
    // one-byte write, so ENOSPC there means nothing more fits.
    size /= 2;
  }
  close(fd);
  return error == ENOSPC;
}

}  // namespace signpost
