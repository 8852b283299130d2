#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace signpost {
namespace {

constexpr size_t kSize = size_t{65} << 12;

TEST(SharedMemoryTest, TheFileHandedOverCannotChangeSizeUnderTheMaker) {
  SharedMemory made;
  UniqueFd file;
  std::string error;
  ASSERT_TRUE(made.Create(kSize, &file, &error)) << error;
  ASSERT_TRUE(file.IsValid());
  EXPECT_NE(fcntl(file.Get(), F_GETFD) & FD_CLOEXEC, 0);
  // What the other process could try with the file: none of it moves the size, so the
  // maker's mapping never reaches past the end.
  EXPECT_NE(ftruncate(file.Get(), 0), 0);
  EXPECT_NE(ftruncate(file.Get(), kSize * 2), 0);
  EXPECT_NE(fallocate(file.Get(), 0, 0, kSize * 2), 0);
  EXPECT_NE(fcntl(file.Get(), F_ADD_SEALS, 0), 0) << "the seals themselves are sealed";
  struct stat status {};
  ASSERT_EQ(fstat(file.Get(), &status), 0);
  EXPECT_EQ(static_cast<size_t>(status.st_size), kSize);

  // The other process's writes are the maker's to read, to the last byte.
  SharedMemory other;
  ASSERT_TRUE(other.Map(file.Get(), kSize, &error)) << error;
  static_cast<char*>(other.data())[kSize - 1] = 'z';
  static_cast<char*>(other.data())[0] = 'a';
  EXPECT_EQ(static_cast<char*>(made.data())[0], 'a');
  EXPECT_EQ(static_cast<char*>(made.data())[kSize - 1], 'z');
  EXPECT_EQ(static_cast<char*>(made.data())[1], '\0');
}

}  // namespace
}  // namespace signpost
