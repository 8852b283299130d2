/*
 * Answers questions about paths and changes files and folders through thin wrappers over Linux
 * calls. Path arguments that are null or empty are turned away before any system call, and failure
 * comes back as false, an empty string or a DriveType value, without the errno reason.
 * GetDriveType asks the file system's magic number first and the block device second, using the
 * helpers from drive_type.h.
 */
#include "platform/file_system.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/files/drive_type.h"

namespace signpost {
namespace file_system {
namespace {

bool IsGiven(const char* path) { return path && *path; }

// EEXIST counts as success even if a file has the name, so CreateFolders ends with its own folder
// test.
bool MakeFolder(const std::string& path) {
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool IsAbsolute(const char* path) { return path && path[0] == kSeparator; }

std::string HomeFromPasswordDatabase() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit; the buffer then gets 16384 bytes.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  // An account without an entry is not an error to getpwuid_r: it returns 0 and leaves found null.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
    return std::string();
  }
  // pw_dir points into buffer, so the path is returned as a string of its own.
  return IsAbsolute(found->pw_dir) ? found->pw_dir : std::string();
}

}  // namespace

bool IsFolder(const char* path) {
  struct stat info;
  return IsGiven(path) && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// lstat does not follow a final link, so a dangling link counts as an entry.
bool EntryExists(const char* path) {
  struct stat info;
  return IsGiven(path) && lstat(path, &info) == 0;
}

bool IsSameEntry(const char* a, const char* b) {
  struct stat first, second;
  if (!IsGiven(a) || !IsGiven(b) || lstat(a, &first) != 0 || lstat(b, &second) != 0) {
    return false;
  }
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool CreateFolders(const char* path) {
  if (!IsGiven(path)) return false;
  std::string text(path);
  // Each separator after the first byte ends one folder above path; the last part is path.
  for (size_t at = text.find(kSeparator, 1); at != std::string::npos;
       at = text.find(kSeparator, at + 1)) {
    // For /a//b/c/ this makes /a, skips the empty part between the doubled separators, then makes
    // /a//b and /a//b/c.
    if (text[at - 1] != kSeparator && !MakeFolder(text.substr(0, at))) return false;
  }
  (void)MakeFolder(text);  // the folder test below is the answer
  return IsFolder(path);
}

bool RemoveFolder(const char* path) { return IsGiven(path) && rmdir(path) == 0; }

bool RemoveFile(const char* path) { return IsGiven(path) && unlink(path) == 0; }

// The kernel tests and renames in one step, so nothing can appear at the destination between a
// check and the move.
bool MoveNoReplace(const char* source, const char* destination) {
  return IsGiven(source) && IsGiven(destination) &&
         renameat2(AT_FDCWD, source, AT_FDCWD, destination, RENAME_NOREPLACE) == 0;
}

bool IsReadOnly(const char* path, bool* read_only) {
  struct stat info;
  if (!IsGiven(path) || lstat(path, &info) != 0 || S_ISLNK(info.st_mode)) return false;
  *read_only = (info.st_mode & S_IWUSR) == 0;
  return true;
}

bool SetReadOnly(const char* path, bool read_only) {
  struct stat info;
  if (!IsGiven(path) || lstat(path, &info) != 0 || S_ISLNK(info.st_mode)) return false;
  mode_t mode = info.st_mode & 07777;
  mode = read_only ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  return chmod(path, mode) == 0;
}

DriveType GetDriveType(const char* path) {
  if (!IsGiven(path)) return DriveType::kNoRoot;
  struct statfs volume;
  if (statfs(path, &volume) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? DriveType::kNoRoot : DriveType::kUnknown;
  }
  DriveType by_magic = DriveTypeOfFileSystem(static_cast<int64_t>(volume.f_type));
  if (by_magic != DriveType::kUnknown) return by_magic;
  struct stat info;
  if (stat(path, &info) != 0) return DriveType::kUnknown;
  return DriveTypeOfBlockDevice("/sys/dev/block", major(info.st_dev), minor(info.st_dev));
}

bool HasFreeSpace(const char* path) {
  struct statvfs volume;
  // f_bavail counts the blocks open to unprivileged users, so a volume with only reserved blocks
  // left is full here.
  return IsGiven(path) && statvfs(path, &volume) == 0 && volume.f_bavail > 0;
}

bool GetCurrentFolder(std::string* out) {
  std::unique_ptr<char, decltype(&free)> folder(getcwd(nullptr, 0), &free);
  if (!folder) return false;
  *out = folder.get();
  return true;
}

bool ChangeCurrentFolder(const char* path) { return IsGiven(path) && chdir(path) == 0; }

bool GetModuleFilePath(const void* address, std::string* out) {
  Dl_info info;
  if (!address || dladdr(address, &info) == 0 || !IsGiven(info.dli_fname)) return false;
  std::unique_ptr<char, decltype(&free)> resolved(realpath(info.dli_fname, nullptr), &free);
  if (!resolved) return false;
  *out = resolved.get();
  return true;
}

// A relative XDG_CACHE_HOME or HOME counts as unset. The result is empty when no absolute home is
// found either, and the folder is not created here.
std::string UserCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (IsAbsolute(cache)) return cache;
  const char* home = std::getenv("HOME");
  std::string base = IsAbsolute(home) ? std::string(home) : HomeFromPasswordDatabase();
  return base.empty() ? base : base + "/.cache";
}

}  // namespace file_system
}  // namespace signpost
