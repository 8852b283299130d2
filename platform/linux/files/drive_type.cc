#include "platform/linux/files/drive_type.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace signpost {
namespace file_system {
namespace {

// statfs f_type values (linux/magic.h and statfs(2)) of file systems whose data lives on
// another machine.
constexpr int64_t kRemoteMagics[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x73757245,  // Coda
    0x564C,      // NCP
    0x5346414F,  // OpenAFS
    0x6B414653,  // kAFS
    0x00C36400,  // Ceph
    0x01021997,  // 9P
    0x0BD00BD0,  // Lustre
};
constexpr int64_t kRamMagics[] = {
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
};

template <size_t N>
bool Contains(const int64_t (&list)[N], int64_t value) {
  for (int64_t entry : list) {
    if (entry == value) return true;
  }
  return false;
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::string();
  return resolved;
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool ReadsOne(const std::string& path) {
  std::ifstream file(path);
  char first = 0;
  return file.get(first) && first == '1';
}

}  // namespace

DriveType DriveTypeOfFileSystem(int64_t magic) {
  // statfs reports the magic in a signed word; compare its low 32 bits.
  magic &= 0xFFFFFFFF;
  if (Contains(kRemoteMagics, magic)) return DriveType::kRemote;
  if (Contains(kRamMagics, magic)) return DriveType::kRamDisk;
  return DriveType::kUnknown;
}

DriveType DriveTypeOfBlockDevice(const std::string& sys_dev_block, unsigned major, unsigned minor) {
  std::string device =
      ResolvedPath(sys_dev_block + "/" + std::to_string(major) + ":" + std::to_string(minor));
  if (device.empty()) return DriveType::kFixed;
  if (FileExists(device + "/partition")) device = Parent(device);
  if (BaseName(device).compare(0, 2, "sr") == 0) return DriveType::kOptical;
  if (ReadsOne(device + "/removable")) return DriveType::kRemovable;
  return DriveType::kFixed;
}

}  // namespace file_system
}  // namespace signpost
