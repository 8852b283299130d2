/*
 * Gives a test a private folder for the lifetime of one object, detaching mounts below it before
 * deleting the tree, and adds stateless helpers that read, write, check and list files at whatever
 * path they are given.
 */
#include "tests/hardening/scratch_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace signpost {

ScratchFolder::ScratchFolder(const std::string& label) {
  std::string pattern = "/tmp/signpost-" + label + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so pattern then holds the real name; on failure path_
  // stays empty.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // With an empty path the grep below would match every mount point in the system, not just those
  // of the test.
  if (path_.empty()) return;
  // Anything a test mounted below (a small tmpfs) goes first; rm stays on this file system.
  (void)std::system(("grep -o ' " + path_ +
                     "/[^ ]*' /proc/mounts | sort -r | "
                     "xargs -r -n1 umount -l 2>/dev/null; chmod -R u+w '" +
                     path_ + "' 2>/dev/null; rm -rf --one-file-system '" + path_ + "'")
                        .c_str());
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

bool FileExists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symlink counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

}  // namespace signpost
