/*
 * Checks drive classification in two parts that need no special hardware, then through
 * GetDriveType itself. Magic numbers go straight to DriveTypeOfFileSystem; block devices go
 * through a temporary folder laid out like sysfs, where AddDevice builds folders and links and
 * Classify looks them up by number. The last tests use real paths, and the tmpfs one skips itself
 * where /dev/shm is something else.
 */
#include "platform/linux/files/drive_type.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/file_system.h"
#include "platform/scoped_temp_folder.h"

namespace signpost {
namespace file_system {
namespace {

TEST(DriveTypeTest, FileSystemMagicDecidesRemoteAndRam) {
  struct {
    int64_t magic;
    DriveType expected;
  } cases[] = {
      {0x6969, DriveType::kRemote},                              // NFS
      {0xFF534D42, DriveType::kRemote},                          // CIFS
      {static_cast<int32_t>(0xFE534D42u), DriveType::kRemote},   // SMB2, sign-extended
      {0x01021997, DriveType::kRemote},                          // 9P
      {0x01021994, DriveType::kRamDisk},                         // tmpfs
      {static_cast<int32_t>(0x858458F6u), DriveType::kRamDisk},  // ramfs, sign-extended
      {0xEF53, DriveType::kUnknown},                             // ext4: ask the device
      {0x9123683E, DriveType::kUnknown},                         // btrfs
  };
  // The sign-extended rows arrive as negative 64-bit values: 0xFE534D42 becomes 0xFFFFFFFFFE534D42
  // and matches the table only after the upper half is masked off.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.magic);
    EXPECT_EQ(DriveTypeOfFileSystem(c.magic), c.expected);
  }
}

// A sysfs look-alike: device folders under devices/, and dev/block/M:m links to them.
class FakeSysfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(sys_.path().empty());
    for (const char* folder : {"dev", "dev/block", "devices", "devices/block"}) {
      ASSERT_TRUE(sys_.MakeFolder(folder));
    }
  }
  // A null removable leaves that file out, as for partitions. The ASSERT macros here leave only
  // this helper, so the calling test goes on after a failure.
  void AddDevice(const std::string& relative, const char* removable, const char* number,
                 bool partition) {
    std::string folder = "devices/block/" + relative;
    ASSERT_TRUE(sys_.MakeFolder(folder));
    if (removable) {
      ASSERT_TRUE(sys_.WriteFile(folder + "/removable", removable));
    }
    if (partition) {
      ASSERT_TRUE(sys_.WriteFile(folder + "/partition", "1\n"));
    }
    std::string link = sys_.Join(std::string("dev/block/") + number);
    // The target is read relative to dev/block, where the link stands: ../../devices/block/sda
    // climbs back to the top of the fake tree.
    ASSERT_EQ(symlink(("../../" + folder).c_str(), link.c_str()), 0);
  }
  DriveType Classify(unsigned major, unsigned minor) {
    return DriveTypeOfBlockDevice(sys_.Join("dev/block"), major, minor);
  }

  ScopedTempFolder sys_;
};

TEST_F(FakeSysfsTest, ClassifiesDisksPartitionsAndOpticalDrives) {
  AddDevice("sda", "0\n", "8:0", false);
  AddDevice("sda/sda1", nullptr, "8:1", true);
  AddDevice("sdb", "1\n", "8:16", false);
  AddDevice("sdb/sdb1", nullptr, "8:17", true);
  // Reads 1 in removable as well, so the expected kOptical shows that the sr name is tested first.
  AddDevice("sr0", "1\n", "11:0", false);
  AddDevice("loop0", nullptr, "7:0", false);
  struct {
    unsigned major, minor;
    DriveType expected;
  } cases[] = {
      {8, 0, DriveType::kFixed},      {8, 1, DriveType::kFixed},
      {8, 16, DriveType::kRemovable}, {8, 17, DriveType::kRemovable},  // judged by its disk
      {11, 0, DriveType::kOptical},   {7, 0, DriveType::kFixed},       // no removable file
      {0, 42, DriveType::kFixed},                                      // no sysfs entry
  };
  // For 8:17 the link leads to sdb/sdb1, whose partition file moves the lookup up to sdb, where
  // removable reads 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + ":" + std::to_string(c.minor));
    EXPECT_EQ(Classify(c.major, c.minor), c.expected);
  }
}

TEST(DriveTypeTest, MissingPathHasNoRoot) {
  ScopedTempFolder temp;
  EXPECT_EQ(GetDriveType(temp.Join("missing/below").c_str()), DriveType::kNoRoot);
  EXPECT_EQ(GetDriveType(""), DriveType::kNoRoot);
  EXPECT_EQ(GetDriveType(nullptr), DriveType::kNoRoot);
}

TEST(DriveTypeTest, TmpfsIsARamDisk) {
  struct statfs volume;
  if (statfs("/dev/shm", &volume) != 0 || volume.f_type != 0x01021994) {
    GTEST_SKIP() << "/dev/shm is not tmpfs here";
  }
  EXPECT_EQ(GetDriveType("/dev/shm"), DriveType::kRamDisk);
}

}  // namespace
}  // namespace file_system
}  // namespace signpost
