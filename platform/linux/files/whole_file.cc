// ReadWholeFile, WriteFileAtomically and RemoveStaleTemporaries: the disk copy's reads and
// writes, and what killed writers left.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_system.h"
#include "platform/unique_fd.h"

namespace signpost {
namespace file_system {
namespace {

// Reads until the end of the file; false on a read error or once more than limit bytes came.
bool ReadUpTo(int fd, size_t limit, std::string* bytes) {
  char chunk[16384];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (static_cast<size_t>(got) > limit - bytes->size()) return false;
    bytes->append(chunk, static_cast<size_t>(got));
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

// The folder part of path: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path) {
  size_t last = path.rfind(kSeparator);
  if (last == std::string::npos) return ".";
  return last == 0 ? std::string(1, kSeparator) : path.substr(0, last);
}

// Makes the rename itself durable; file systems that cannot sync a folder lose nothing
// but that guarantee, so the result is not examined.
void SyncFolder(const std::string& folder) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.IsValid()) (void)fsync(fd.Get());
}

bool WriteTemporary(int fd, std::string_view bytes) {
  return fchmod(fd, 0600) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
}

}  // namespace

bool ReadWholeFile(const char* path, size_t limit, std::string* out) {
  if (!path || !*path || !out) return false;
  // Non-blocking so that opening a FIFO planted at path cannot hang the caller.
  UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info;
  if (!fd.IsValid() || fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<unsigned long long>(info.st_size) > limit) return false;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  // The file may grow between fstat and the reads; the limit holds for what is read.
  if (!ReadUpTo(fd.Get(), limit, &bytes)) return false;
  *out = std::move(bytes);
  return true;
}

bool WriteFileAtomically(const char* path, std::string_view bytes) {
  if (!path || !*path) return false;
  std::string target(path);
  if (target.back() == kSeparator) return false;
  std::string folder = FolderOf(target);
  if (!CreateFolders(folder.c_str())) return false;
  std::string name = target.substr(target.rfind(kSeparator) + 1);
  std::string temporary = folder + kSeparator + "." + name + ".XXXXXX";
  UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.IsValid()) return false;
  bool written = WriteTemporary(fd.Get(), bytes);
  if (!fd.Close() || !written || rename(temporary.c_str(), path) != 0) {
    (void)unlink(temporary.c_str());  // best effort: the old file is still in place
    return false;
  }
  SyncFolder(folder);
  (void)RemoveStaleTemporaries(folder.c_str(), "." + name + ".");
  return true;
}

int RemoveStaleTemporaries(const char* folder, const std::string& prefix) {
  constexpr time_t kStaleSeconds = 10 * 60;
  if (!folder || !*folder || prefix.empty()) return 0;
  DIR* dir = opendir(folder);
  if (!dir) return 0;
  const time_t now = time(nullptr);
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat info;
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || now - info.st_mtime < kStaleSeconds) continue;
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

}  // namespace file_system
}  // namespace signpost
