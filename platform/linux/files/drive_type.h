#pragma once
// The two halves of GetDriveType on Linux, apart so that tests can classify file-system
// magic numbers and a fake sysfs tree without real devices.

#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace signpost {
namespace file_system {

// kRemote or kRamDisk when the statfs magic number alone decides, else kUnknown.
DriveType DriveTypeOfFileSystem(int64_t magic);

// Classifies the block device major:minor through sys_dev_block (normally /sys/dev/block),
// whose entries link to the device folders: a partition is judged by its disk, a disk
// named sr* is optical, one whose "removable" reads 1 is removable, any other (or a device
// without a sysfs entry, such as the anonymous device of a virtual file system) is fixed.
DriveType DriveTypeOfBlockDevice(const std::string& sys_dev_block, unsigned major, unsigned minor);

}  // namespace file_system
}  // namespace signpost
