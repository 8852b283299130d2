/*
 * Finds DHCP lease files on disk and loads their text. LeaseFolders supplies pairs of folder and
 * pattern, ListLeaseFiles turns them into paths, and ReadLeaseText loads one path; the three share
 * no state. A file can be replaced between listing and reading, so its type is checked again once
 * it is open.
 */
#include "platform/linux/detect/lease_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>

#include "platform/unique_fd.h"

namespace signpost {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

struct Found {
  int64_t modified_ns;
  std::string path;
};

std::vector<LeaseFolder> FoldersFromVariable(const char* value) {
  std::vector<LeaseFolder> folders;
  std::string list = value;
  size_t start = 0;
  while (start <= list.size()) {
    // Without a further colon, min turns npos into the end of the text. "/a::/b" gives /a and /b:
    // the empty piece at 3 fails colon > start, and start = 7 ends the loop.
    size_t colon = std::min(list.find(':', start), list.size());
    if (colon > start) folders.push_back({list.substr(start, colon - start), "*"});
    start = colon + 1;
  }
  return folders;
}

void AddMatches(const LeaseFolder& folder, std::vector<Found>* found) {
  UniqueDir dir(opendir(folder.path.c_str()));
  if (!dir) return;
  while (dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.' || fnmatch(folder.pattern.c_str(), entry->d_name, 0) != 0) {
      continue;
    }
    std::string path = folder.path + "/" + entry->d_name;
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is listed.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    found->push_back({int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec, path});
  }
}

bool ReadAll(int fd, size_t limit, std::string* text) {
  text->clear();
  char chunk[16384];
  while (text->size() < limit) {
    // The min holds the text to the limit even if the file grows during the read.
    ssize_t got = read(fd, chunk, std::min(sizeof chunk, limit - text->size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    text->append(chunk, static_cast<size_t>(got));
  }
  return true;
}

}  // namespace

std::vector<LeaseFolder> LeaseFolders() {
  if (const char* value = secure_getenv(kLeaseFoldersVariable)) return FoldersFromVariable(value);
  return {
      {"/var/lib/dhcp", "dhclient*.leases"},
      {"/var/lib/dhclient", "*"},
      {"/var/lib/NetworkManager", "*.lease"},
      {"/run/systemd/netif/leases", "*"},
  };
}

std::vector<std::string> ListLeaseFiles(const std::vector<LeaseFolder>& folders) {
  std::vector<Found> found;
  for (const LeaseFolder& folder : folders) AddMatches(folder, &found);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // The swapped times sort newest first; the ascending path breaks ties, so readdir's order has
    // no effect.
    return std::tie(b.modified_ns, a.path) < std::tie(a.modified_ns, b.path);
  });
  std::vector<std::string> paths;
  for (Found& f : found) paths.push_back(std::move(f.path));
  return paths;
}

bool ReadLeaseText(const std::string& path, std::string* text) {
  // O_NONBLOCK: a pipe put where a lease file belongs must not stall discovery.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st;
  // fstat looks at the opened file itself, not at whatever the path names by now.
  if (!fd.IsValid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  bool cut = static_cast<uint64_t>(st.st_size) > kMaxLeaseText;
  if (cut && lseek(fd.Get(), st.st_size - static_cast<off_t>(kMaxLeaseText), SEEK_SET) < 0) {
    return false;
  }
  if (!ReadAll(fd.Get(), kMaxLeaseText, text)) return false;
  if (cut) {
    // The seek may land inside a line, so everything through the first newline goes; without a
    // newline nothing is kept.
    size_t newline = text->find('\n');
    text->erase(0, newline == std::string::npos ? text->size() : newline + 1);
  }
  return true;
}

}  // namespace signpost
