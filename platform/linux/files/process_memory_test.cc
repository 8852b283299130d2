#include "platform/process_memory.h"

#include <gtest/gtest.h>

namespace signpost {
namespace {

// A running test program holds at least its own code and stack, and far less than the
// address space.
TEST(ProcessMemoryTest, ResidentBytesIsThisProcesssOwnCount) {
  const size_t resident = ResidentBytes();
  EXPECT_GT(resident, size_t{4096});
  EXPECT_LT(resident, size_t{1} << 40);
}

}  // namespace
}  // namespace signpost
