/*
 * Checks the file name format from both sides: names written for sample identities must be
 * accepted, and near misses must be refused. Path joining is tested separately, on text alone.
 */
#include "resolver/disk_names.h"

#include "gtest/gtest.h"

namespace signpost {
namespace {

TEST(DiskFileNameTest, LowercaseHexadecimalWithoutLeadingZeros) {
  struct Case {
    uint32_t identity;
    const char* expected;
  } cases[] = {
      {0, "0.pac"},
      {0xFFFFFFFFu, "ffffffff.pac"},  // a network address that did not parse
      {0xC0A80001u, "c0a80001.pac"},  // 192.168.0.1
      {0x0A000000u, "a000000.pac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(DiskFileName(c.identity), c.expected);
    EXPECT_TRUE(IsDiskFileName(DiskFileName(c.identity)));
  }
}

// Each refused name breaks the format somewhere: "123456789.pac" has a ninth digit, "a.PAC" a
// suffix in capitals, and "a.pac.pac" a dot among its digits.
TEST(IsDiskFileNameTest, AcceptsOnlyWhatDiskFileNameWrites) {
  const char* rejected[] = {
      "",
      ".pac",
      "..",
      ".",
      "pac",
      "a.PAC",
      "C0A80001.pac",
      "0c0.pac",
      "123456789.pac",
      "g.pac",
      "a.pac ",
      " a.pac",
      "a/b.pac",
      "../a.pac",
      "/tmp/a.pac",
      "../../etc/passwd",
      "a.pac.pac",
      "-1.pac",
      "a.txt",
  };
  for (const char* name : rejected) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsDiskFileName(name));
  }
  EXPECT_TRUE(IsDiskFileName("0.pac"));
  EXPECT_TRUE(IsDiskFileName("12345678.pac"));
}

TEST(DiskPathTest, JoinsWithOneSeparator) {
  EXPECT_EQ(DiskPath("/var/cache", "0.pac"), "/var/cache/0.pac");
  EXPECT_EQ(DiskPath("/var/cache/", "0.pac"), "/var/cache/0.pac");
  // An empty folder still gets its separator, so the result lies at the root; callers must rule
  // that out.
  EXPECT_EQ(DiskPath("", "0.pac"), "/0.pac");
}

}  // namespace
}  // namespace signpost
