#include "platform/folder_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace signpost {
namespace file_system {
namespace {

DIR* AsDir(void* folder) { return static_cast<DIR*>(folder); }

// d_type spares a stat per entry; file systems that leave it unknown get an lstat, so a
// link is never taken for the folder it points at.
bool IsFolderEntry(DIR* folder, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat info;
  return fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

}  // namespace

bool FolderSearch::Open(const char* folder, const char* pattern) {
  Close();
  if (!folder || !pattern) return false;
  folder_ = opendir(folder);
  if (!folder_) return false;
  pattern_ = pattern;
  return true;
}

bool FolderSearch::Next(Entry* entry) {
  if (!folder_) return false;
  while (const dirent* found = readdir(AsDir(folder_))) {
    if (fnmatch(pattern_.c_str(), found->d_name, 0) != 0) continue;
    entry->name = found->d_name;
    entry->is_folder = IsFolderEntry(AsDir(folder_), found);
    return true;
  }
  return false;
}

void FolderSearch::Close() {
  if (folder_) (void)closedir(AsDir(folder_));
  folder_ = nullptr;
}

}  // namespace file_system
}  // namespace signpost
